#!/usr/bin/env python3
"""Independent, deliberately literal model of a catfield run.

It exists to produce and cross-check the golden cases under tests/golden/:
a second implementation, written without looking at the C++ one, that
follows the rules of the simulation step by step (list shifting, the plain
ring walk, float32 statistics via struct rounding). It is slow and only meant
for the tiny rasters of the golden cases.

Usage: reference_model.py CASE_DIR
  reads CASE_DIR/input/PARAMETERS.TXT and SAMPLES.TXT (blank-separated
  values; no commas, repeat factors or slashes) and writes the expected
  outputs into CASE_DIR/expected/ (REALIZnn.TXT, PROBABnn.TXT, OPCON.TXT,
  maxprob.TXT, proportions.txt, stdout.txt, exit_code.txt). Files already in
  CASE_DIR/input/ that match REALIZnn.TXT or PROBABnn.TXT take their numbers,
  as earlier runs' files would.
"""

import math
import os
import struct
import sys

NODATA = -9999
MAX_CATEGORIES = 10
MAX_LAG = 300


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def wrap32(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x >= (1 << 31) else x


class Generator:
    def __init__(self, seed):
        self.state = seed

    def next_uniform(self, p=20):
        m = 2 ** (p - 1)
        a = 2 ** (p // 2) + 3
        product = wrap32(self.state * a)
        # truncating remainder with the sign of the product
        rem = abs(product) % m
        self.state = rem if product >= 0 else -rem
        return self.state / m


class GroupReader:
    """Blank-separated groups: a group starts on a new line, may span lines,
    and the rest of the line holding its last value is ignored."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.lines = f.read().decode("ascii").splitlines()
        self.position = 0

    def group(self, count):
        values = []
        while len(values) < count:
            tokens = self.lines[self.position].split()
            self.position += 1
            values.extend(tokens[: count - len(values)])
        return values


def read_inputs(directory):
    g = GroupReader(os.path.join(directory, "PARAMETERS.TXT"))
    k, seed, nreal = (int(v) for v in g.group(3))
    cols, rows = (int(v) for v in g.group(2))
    lag_count, radius = (int(v) for v in g.group(2))
    p = [float(v) for v in g.group(k)]
    table = {}
    for _ in range(lag_count):
        values = g.group(1 + k * k)
        h = int(values[0])
        numbers = [float(v) for v in values[1:]]
        for i in range(k):
            for j in range(k):
                table[(i + 1, j + 1, h)] = numbers[i * k + j]
    s = GroupReader(os.path.join(directory, "SAMPLES.TXT"))
    scols, srows = (int(v) for v in s.group(2))
    s.group(2)
    sample = {}
    for r in range(1, srows + 1):
        row = [int(v) for v in s.group(scols)]
        for c in range(1, scols + 1):
            sample[(c, r)] = row[c - 1]
    return dict(k=k, seed=seed, nreal=nreal, cols=cols, rows=rows, radius=radius, p=p,
                table=table, scols=scols, srows=srows, sample=sample)


def T(m, i, j, h):
    if not (1 <= i <= MAX_CATEGORIES and 1 <= j <= MAX_CATEGORIES and 1 <= h <= MAX_LAG):
        return 0.0
    return m["table"].get((i, j, h), 0.0)


SECTORS = [((1, 0), (0, -1)), ((0, -1), (-1, 0)), ((-1, 0), (0, 1)), ((0, 1), (1, 0))]


def sector_search(m, grid, c, r, a, s):
    R = m["radius"]

    def accept(dc, dr, axis):
        cc, rr = c + dc, r + dr
        if not (1 <= cc <= m["scols"] and 1 <= rr <= m["srows"]):
            return False
        code = grid.get((cc, rr), 0)
        if code in (0, NODATA):
            return False
        if axis:
            return True
        return math.sqrt(float(dc * dc + dr * dr)) < R

    for D in range(1, R + 1):
        dc, dr = D * a[0], D * a[1]
        if accept(dc, dr, True):
            return (c + dc, r + dr)
        for k in range(1, D + 1):
            dc, dr = D * a[0] + k * s[0], D * a[1] + k * s[1]
            if accept(dc, dr, False):
                return (c + dc, r + dr)
            if k < D:
                dc, dr = k * a[0] + D * s[0], k * a[1] + D * s[1]
                if accept(dc, dr, False):
                    return (c + dc, r + dr)
    return None


def integer_lag(nc, nr, c, r):
    return int(math.sqrt(float(nr - r) ** 2 + float(nc - c) ** 2) + 0.5)


def distribution(m, grid, c, r, found):
    K = m["k"]
    nb = [(grid[pos], integer_lag(pos[0], pos[1], c, r)) for pos in found if pos is not None]
    if not nb:
        F = []
        total = 0.0
        for k in range(1, K + 1):
            total = m["p"][k - 1] if k == 1 else total + m["p"][k - 1]
            F.append(total)
        last = F[-1]
        if not last > 0.0:
            return [0.0] * K
        return [x / last for x in F]
    w = []
    (cf, hf) = nb[0]
    to = nb[1:]
    for k in range(1, K + 1):
        if len(nb) == 1:
            v = T(m, cf, k, hf)
        elif len(nb) == 2:
            v = T(m, k, to[0][0], to[0][1]) * T(m, cf, k, hf)
        elif len(nb) == 3:
            v = T(m, k, to[1][0], to[1][1]) * T(m, k, to[0][0], to[0][1]) * T(m, cf, k, hf)
        else:
            v = (T(m, cf, k, hf) * T(m, k, to[2][0], to[2][1]) * T(m, k, to[0][0], to[0][1])
                 * T(m, k, to[1][0], to[1][1]))
        w.append(v)
    F = []
    for k in range(K):
        F.append(w[0] if k == 0 else F[-1] + w[k])
    if F[-1] > 0.0:
        last = F[-1]
        return [x / last for x in F]
    return [0.0] * K


def draw_class(F, u):
    k = 1
    while k <= len(F):
        if F[k - 1] >= u:
            return k
        k += 1
    return k


def simulate(m, gen):
    grid = dict(m["sample"])
    unknown = [(c, r) for r in range(1, m["srows"] + 1) for c in range(1, m["scols"] + 1)
               if m["sample"][(c, r)] == 0]
    for _ in range(len(unknown)):
        u = f32(gen.next_uniform())
        pick = int(len(unknown) * u + 1)
        c, r = unknown[pick - 1]
        found = [sector_search(m, grid, c, r, a, s) for a, s in SECTORS]
        du = gen.next_uniform()
        F = distribution(m, grid, c, r, found)
        grid[(c, r)] = draw_class(F, du)
        del unknown[pick - 1]
    return grid


def int_field(v, width):
    t = str(v)
    return "*" * width if len(t) > width else t.rjust(width)


def fixed_field(v, width=8, decimals=4):
    v = f32(v)
    digits = "%.16e" % abs(v)  # 17 significant digits
    mantissa, exponent = digits.split("e")
    exponent = int(exponent)
    sig = mantissa.replace(".", "")
    # value = 0.sig * 10^(exponent+1); keep `decimals` decimals
    point = exponent + 1
    keep = point + decimals
    if keep < 0:
        kept, dropped = "", "0"
    elif keep >= len(sig):
        kept, dropped = sig + "0" * (keep - len(sig)), "0"
    else:
        kept, dropped = sig[:keep], sig[keep]
    n = int(kept) if kept else 0
    if dropped >= "5":
        n += 1
    text_digits = str(n).rjust(decimals + 1, "0")
    integer_part = text_digits[:-decimals].lstrip("0")
    text = integer_part + "." + text_digits[-decimals:]
    if v < 0 and n != 0:
        text = "-" + text
    return "*" * width if len(text) > width else text.rjust(width)


def header(cols, rows):
    return ("ncols" + int_field(cols, 4) + "\r\n" + "nrows" + int_field(rows, 4) + "\r\n"
            + "xllcorner" + int_field(0, 4) + "\r\n" + "yllcorner" + int_field(0, 4) + "\r\n"
            + "cellsize" + int_field(50, 4) + "\r\n" + "NODATA_value" + int_field(NODATA, 8)
            + "\r\n")


def int_rows(get, cols, rows):
    return "".join("  " + "".join(int_field(get(c, r), 2) for c in range(1, cols + 1)) + "\r\n"
                   for r in range(1, rows + 1))


def real_rows(get, cols, rows):
    return "".join("".join(fixed_field(get(c, r)) for c in range(1, cols + 1)) + "\r\n"
                   for r in range(1, rows + 1))


def free_line(items):
    out = " "
    prev_int = False
    for it in items:
        if isinstance(it, str):
            out += it
            prev_int = False
        else:
            if prev_int:
                out += " "
            out += int_field(it, 11)
            prev_int = True
    return out


def next_name(base, taken):
    for n in range(1, 100):
        name = "%s%02d.TXT" % (base, n)
        if name not in taken:
            return name
    return None


def run(m, taken):
    files = {}
    stdout = ""
    K, cols, rows = m["k"], m["cols"], m["rows"]
    gen = Generator(m["seed"])
    valid = 0
    freq = {}
    props = {}
    for ri in range(1, m["nreal"] + 1):
        grid = simulate(m, gen)
        get = lambda c, r: grid.get((c, r), 0)
        name = next_name("REALIZ", taken)
        if name:
            taken.add(name)
            files[name] = header(cols, rows) + int_rows(get, cols, rows)
        for k in range(1, K + 1):
            props[(ri, k)] = 0.0
        ok = all(get(c, r) <= K for c in range(1, cols + 1) for r in range(1, rows + 1))
        if ok:
            valid += 1
            for k in range(1, K + 1):
                for r in range(1, rows + 1):
                    for c in range(1, cols + 1):
                        if get(c, r) == k:
                            props[(ri, k)] = f32(props[(ri, k)] + 1.0)
                            freq[(c, r, k)] = f32(freq.get((c, r, k), 0.0) + 1.0)
        stdout += free_line([" REALIZATION", ri]) + "\r\n"
    if valid == 0:
        return files, stdout, 1
    prob = {}
    for k in range(1, K + 1):
        for r in range(1, rows + 1):
            for c in range(1, cols + 1):
                prob[(c, r, k)] = f32(freq.get((c, r, k), 0.0) / valid)
    for k in range(1, K + 1):
        name = next_name("PROBAB", taken)
        if name:
            taken.add(name)
            files[name] = header(cols, rows) + real_rows(lambda c, r: prob[(c, r, k)], cols, rows)
    best = {}
    bestp = {}
    for r in range(1, rows + 1):
        for c in range(1, cols + 1):
            bc, bp = 1, 0.0
            for k in range(1, K + 1):
                if prob[(c, r, k)] > bp:
                    bp, bc = prob[(c, r, k)], k
            best[(c, r)], bestp[(c, r)] = bc, bp
    files["OPCON.TXT"] = header(cols, rows) + int_rows(lambda c, r: best[(c, r)], cols, rows)
    files["maxprob.TXT"] = header(cols, rows) + real_rows(lambda c, r: bestp[(c, r)], cols, rows)
    area = f32(float(sum(1 for v in m["sample"].values() if v != NODATA)))
    for key in props:
        props[key] = f32(props[key] / area)
    overall = []
    for k in range(1, K + 1):
        s = 0.0
        for ri in range(1, m["nreal"] + 1):
            s = f32(s + props[(ri, k)])
        overall.append(f32(s / valid))
    text = ""
    for ri in range(1, m["nreal"] + 1):
        text += int_field(ri, 4) + "".join(fixed_field(props[(ri, k)]) for k in range(1, K + 1))
        text += "\r\n"
    text += "TT" + "".join(fixed_field(x) for x in overall) + "\r\n"
    text += free_line(["Valid: ", valid]) + "\r\n"
    files["proportions.txt"] = text
    stdout += free_line(["Stop - Program terminated."]) + "\r\n"
    return files, stdout, 0


def main():
    case = sys.argv[1]
    input_dir = os.path.join(case, "input")
    m = read_inputs(input_dir)
    taken = set(os.listdir(input_dir))
    files, stdout, code = run(m, taken)
    out = os.path.join(case, "expected")
    os.makedirs(out, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(text.encode("ascii"))
    with open(os.path.join(out, "stdout.txt"), "wb") as f:
        f.write(stdout.encode("ascii"))
    with open(os.path.join(out, "exit_code.txt"), "w") as f:
        f.write("%d\n" % code)


if __name__ == "__main__":
    main()
