#!/usr/bin/env python3
"""Would turning the four search sectors with the grain pay? A measurement.

catfield's search keeps its four quarter-plane sectors (east, north, west,
south) under --anisotropy and only takes the lags in the stretched frame.
This prototype simulates conditionally, in plain Python, two ways that
differ only in the search: "fixed" takes in each quarter-plane of the
raster the nearest informed cell by distance, "turned" takes in each
quarter-plane of the frame of the grain the nearest by stretched distance.
Both weigh the neighbours alike (the first found the from neighbour, the
others to neighbours, at their stretched lags) with the exact chain of the
planted map: a Poisson line mosaic drawn in the frame of the grain
(bench/estimate/validate_anisotropy.py), for which
T(h) = exp(-c h) I + (1 - exp(-c h)) 1 p^T. The figure is the accuracy of
the most probable class over the realizations on the unknown cells; "no
anisotropy" is the fixed search with every lag isotropic, and the two
columns between them turn only the sectors or only the measure of nearness.

It is a benchmark, not a test: it prints figures. Standard library only.

    python3 bench/engine/turned_sectors.py [--known 0.05] [--realizations 5]
"""

import argparse
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "estimate"))
from validate_anisotropy import mosaic_map  # noqa: E402

PROPORTIONS = (0.4, 0.35, 0.25)
CROSSINGS = 0.12


def transition(lag, from_class, to_class):
    stay = math.exp(-CROSSINGS * lag)
    return (1 - stay) * PROPORTIONS[to_class - 1] + (stay if from_class == to_class else 0.0)


def simulate(known_cells, side, azimuth, ratio, radius, turned, seed, nearest_stretched=None):
    generator = random.Random(seed)
    east = math.sin(math.radians(azimuth))
    north = math.cos(math.radians(azimuth))
    offsets = []
    for dr in range(-radius, radius + 1):
        for dc in range(-radius, radius + 1):
            if (dc, dr) == (0, 0) or dc * dc + dr * dr > radius * radius:
                continue
            x, y = dc, -dr
            along = x * east + y * north
            across = x * north - y * east
            stretched = math.hypot(along, across / ratio)
            a, b = (along, across) if turned else (x, y)  # quarter-planes of frame or raster
            if nearest_stretched is None:
                nearest_stretched = turned
            key = stretched if nearest_stretched else math.hypot(x, y)
            sector = (0 if b >= 0 else 3) if a > 0 else (1 if b > 0 else 2)
            if a == 0:
                sector = 1 if b > 0 else 3
            offsets.append((key, sector, dc, dr, stretched))
    offsets.sort()
    grid = list(known_cells)
    path = [i for i, v in enumerate(grid) if v == 0]
    generator.shuffle(path)
    for cell in path:
        row, column = divmod(cell, side)
        found = [None] * 4
        left = 4
        for (_, sector, dc, dr, stretched) in offsets:
            if found[sector] is not None:
                continue
            c, r = column + dc, row + dr
            if 0 <= c < side and 0 <= r < side and grid[r * side + c] != 0:
                found[sector] = (grid[r * side + c], stretched)
                left -= 1
                if left == 0:
                    break
        neighbours = [f for f in found if f is not None]
        weights = []
        for k in (1, 2, 3):
            if not neighbours:
                weights.append(PROPORTIONS[k - 1])
                continue
            w = transition(neighbours[0][1], neighbours[0][0], k)
            for (code, lag) in neighbours[1:]:
                w *= transition(lag, k, code)
            weights.append(w)
        u = generator.random() * sum(weights)
        grid[cell] = 1 if u < weights[0] else 2 if u < weights[0] + weights[1] else 3
    return grid


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--known", type=float, default=0.05)
    parser.add_argument("--realizations", type=int, default=5)
    parser.add_argument("--side", type=int, default=100)
    parser.add_argument("--radius", type=int, default=12)
    arguments = parser.parse_args()
    side = arguments.side
    print("| map | known | no anisotropy | fixed sectors | fixed, nearest stretched | "
          "turned, nearest by distance | turned sectors |")
    print("|---|---|---|---|---|---|---|")
    for (azimuth, ratio, seed) in ((30.0, 0.4, 21), (75.0, 0.3, 23), (120.0, 0.5, 22)):
        truth = mosaic_map(azimuth, ratio, seed, side, side)
        generator = random.Random(seed + 1000)
        known = set(generator.sample(range(side * side), int(arguments.known * side * side)))
        cells = [truth[i] if i in known else 0 for i in range(side * side)]
        unknown = [i for i in range(side * side) if i not in known]
        scores = []
        for (used_ratio, turned, nearest) in ((1.0, False, False), (ratio, False, False),
                                              (ratio, False, True), (ratio, True, False),
                                              (ratio, True, True)):
            votes = [[0, 0, 0] for _ in range(side * side)]
            for n in range(arguments.realizations):
                grid = simulate(cells, side, azimuth, used_ratio, arguments.radius, turned, 7 + n,
                                nearest)
                for i in unknown:
                    votes[i][grid[i] - 1] += 1
            hits = sum(1 for i in unknown if 1 + votes[i].index(max(votes[i])) == truth[i])
            scores.append(100.0 * hits / len(unknown))
        print(f"| grain {azimuth:.0f} / {ratio} | {arguments.known:.0%} | "
              + " | ".join(f"{score:.1f}" for score in scores) + " |", flush=True)


if __name__ == "__main__":
    main()
