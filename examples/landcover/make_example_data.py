#!/usr/bin/env python3
"""Makes the example data of catfield-import: a small land-cover GeoTIFF and a
CSV of field points observed on it.

landcover.tif: 60 x 40 cells of 30 m in UTM zone 33N (EPSG:32633), classes
10 (forest), 20 (grassland), 30 (wetland) and 210 (settlement) with their
names and colours, and no data (0) outside the study area's boundary.

field_points.csv: 150 points (x, y, class) at random places inside the study
area, each with the class of the map where it lies; three of them share a
cell with another point (one disagreeing with it) and two lie outside the
map, so that the import has something to report.

Everything is computed from a fixed seed, so the files are the same each time.
Run with the Python that has GDAL's bindings (Debian: python3-gdal):

    python3 examples/landcover/make_example_data.py [OUTPUT_DIRECTORY]
"""

import math
import os
import random
import sys

from osgeo import gdal, osr

COLUMNS, ROWS, CELL = 60, 40, 30.0
X_LEFT, Y_TOP = 400020.0, 5100000.0
NODATA = 0
CLASSES = {
    10: ("Forest", (34, 110, 50)),
    20: ("Grassland", (190, 210, 110)),
    30: ("Wetland", (70, 140, 190)),
    210: ("Settlement", (200, 60, 50)),
}


def land_cover(rng):
    """Class code of every cell, row by row from the top: a smooth random
    surface cut into bands, with settlements where two waves peak."""
    waves = [(rng.uniform(0.05, 0.2), rng.uniform(0.05, 0.2), rng.uniform(0, 2 * math.pi))
             for _ in range(4)]
    cells = []
    for row in range(ROWS):
        for column in range(COLUMNS):
            # The study area: everything but the north-east corner beyond a
            # straight boundary.
            if column + 1.5 * (ROWS - row) > 105:
                cells.append(NODATA)
                continue
            value = sum(math.sin(a * column + b * row + phase) for a, b, phase in waves)
            if value > 1.6:
                cells.append(210)
            elif value > 0.3:
                cells.append(10)
            elif value > -0.9:
                cells.append(20)
            else:
                cells.append(30)
    return cells


def write_raster(path, cells):
    driver = gdal.GetDriverByName("GTiff")
    dataset = driver.Create(path, COLUMNS, ROWS, 1, gdal.GDT_Byte, ["COMPRESS=DEFLATE"])
    dataset.SetGeoTransform((X_LEFT, CELL, 0.0, Y_TOP, 0.0, -CELL))
    reference = osr.SpatialReference()
    reference.ImportFromEPSG(32633)
    dataset.SetProjection(reference.ExportToWkt())
    band = dataset.GetRasterBand(1)
    band.SetNoDataValue(NODATA)
    band.WriteRaster(0, 0, COLUMNS, ROWS, bytes(cells))
    names = [""] * 256
    colours = gdal.ColorTable()
    for code, (name, rgb) in CLASSES.items():
        names[code] = name
        colours.SetColorEntry(code, rgb + (255,))
    band.SetCategoryNames(names[: max(CLASSES) + 1])
    band.SetRasterColorTable(colours)
    dataset = None


def field_points(rng, cells):
    points = []
    while len(points) < 150:
        x = X_LEFT + rng.random() * COLUMNS * CELL
        y = Y_TOP - rng.random() * ROWS * CELL
        column, row = int((x - X_LEFT) // CELL), int((Y_TOP - y) // CELL)
        code = cells[row * COLUMNS + column]
        if code != NODATA:
            points.append((x, y, code))
    # Second visits: two agree with the first point of their cell, one not.
    for index, disagree in ((10, False), (40, False), (70, True)):
        x, y, code = points[index]
        other = 20 if code != 20 else 10
        points.append((x + 0.5, y - 0.5, other if disagree else code))
    # Two points recorded beyond the map.
    points.append((X_LEFT - 100.0, Y_TOP - 200.0, 10))
    points.append((X_LEFT + 500.0, Y_TOP + 75.0, 20))
    return points


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(20240917)
    cells = land_cover(rng)
    write_raster(os.path.join(directory, "landcover.tif"), cells)
    with open(os.path.join(directory, "field_points.csv"), "w", newline="\n") as out:
        out.write("x,y,class\n")
        for x, y, code in field_points(rng, cells):
            out.write(f"{x:.1f},{y:.1f},{code}\n")


if __name__ == "__main__":
    main()
