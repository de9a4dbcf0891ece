#!/usr/bin/env python3
"""Convert a MATPOWER case file (case format version 2) to PSS/E raw revision 30.

    matpower_to_raw30.py CASE.m OUT.r30 [--flat]

Reads the bus, gen and branch matrices (and baseMVA) of the .m file; the
other sections (gencost, names, ...) are ignored. Writes:

- buses: type 1/2/3/4 as IDE, Gs/Bs as the bus's fixed shunt (GL/BL, MW and
  Mvar at 1 pu, as in MATPOWER), area, Vm/Va (or 1.0 pu / 0 degrees, PV and
  swing buses at their generators' set voltage, with --flat); names B<number>;
- loads: one load '1' per bus with Pd or Qd other than 0, constant power;
- generators: Pg, Qg, Qmax, Qmin, Vg, mBase, status, Pmax, Pmin, machine
  numbers '1', '2', ... per bus in file order;
- branches with ratio 0 and angle 0 as lines (r, x, b, rateA/B/C, status);
  branches with a ratio other than 0 or an angle as two-winding transformers
  (CW=CZ=CM=1, WINDV1 = ratio at the from bus, ANG1 = angle, R/X on the
  system base). A transformer with line charging b cannot carry it in a
  two-winding record: with ratio 1 and no angle its model is the line's, and
  it is written as a line; otherwise its b is dropped, with a warning.
"""
import re
import sys


def matrix(text, name):
    m = re.search(r"mpc\." + name + r"\s*=\s*\[(.*?)\];", text, re.S)
    if not m:
        sys.exit(f"no mpc.{name} matrix")
    rows = []
    for line in m.group(1).split("\n"):
        line = line.split("%", 1)[0].strip().rstrip(";").strip()
        if line:
            rows.append([float(v) for v in line.split()])
    return rows


def num(v):
    return repr(float(v)) if v != int(v) or abs(v) >= 1e15 else f"{float(v):.1f}"


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    flat = "--flat" in argv
    if len(args) != 2:
        sys.exit(__doc__)
    text = open(args[0]).read()
    base = float(re.search(r"mpc\.baseMVA\s*=\s*([0-9.eE+-]+)", text).group(1))
    bus = matrix(text, "bus")
    gen = matrix(text, "gen")
    branch = matrix(text, "branch")
    name = re.search(r"function\s+mpc\s*=\s*(\w+)", text)
    name = name.group(1) if name else args[0]

    vset = {}
    for g in gen:
        if g[7] > 0 and int(g[0]) not in vset:
            vset[int(g[0])] = g[5]

    lines, xfs = [], []
    for br in branch:
        ratio, angle = br[8], br[9]
        if ratio == 0 and angle == 0:
            lines.append(br)
        elif br[4] != 0 and ratio == 1 and angle == 0:
            lines.append(br)
        else:
            if br[4] != 0:
                print(f"warning: transformer {int(br[0])}-{int(br[1])}: charging b={br[4]} dropped", file=sys.stderr)
            xfs.append(br)

    out = []
    out.append(f"0, {num(base)}, 30 / PSS(tm)E-30 RAW written by matpower_to_raw30.py from MATPOWER {name}")
    out.append(f"MATPOWER case {name}")
    out.append(f"{len(bus)} buses, {len(gen)} generators, {len(lines)} lines, {len(xfs)} transformers")
    for b in bus:
        i, ide = int(b[0]), int(b[1])
        vm, va = b[7], b[8]
        if flat:
            vm = vset.get(i, 1.0) if ide in (2, 3) else 1.0
            va = 0.0
        nm = f"B{i}"[:12].ljust(12)
        out.append(f"{i},'{nm}',{num(b[9])},{ide},{num(b[4])},{num(b[5])},{int(b[6])},1,{num(vm)},{num(va)},1")
    out.append("0 / END OF BUS DATA, BEGIN LOAD DATA")
    for b in bus:
        if b[2] != 0 or b[3] != 0:
            out.append(f"{int(b[0])},'1',1,{int(b[6])},1,{num(b[2])},{num(b[3])},0.0,0.0,0.0,0.0,1")
    out.append("0 / END OF LOAD DATA, BEGIN GENERATOR DATA")
    count = {}
    for g in gen:
        i = int(g[0])
        count[i] = count.get(i, 0) + 1
        mbase = g[6] if g[6] > 0 else base
        stat = 1 if g[7] > 0 else 0
        out.append(f"{i},'{count[i]}',{num(g[1])},{num(g[2])},{num(g[3])},{num(g[4])},{num(g[5])},0,"
                   f"{num(mbase)},0.0,1.0,0.0,0.0,1.0,{stat},100.0,{num(g[8])},{num(g[9])},1,1.0")
    out.append("0 / END OF GENERATOR DATA, BEGIN BRANCH DATA")
    ckt = {}

    def circuit(br):
        key = tuple(sorted((int(br[0]), int(br[1]))))
        ckt[key] = ckt.get(key, 0) + 1
        return str(ckt[key])

    for br in lines:
        st = 1 if br[10] > 0 else 0
        out.append(f"{int(br[0])},{int(br[1])},'{circuit(br)}',{num(br[2])},{num(br[3])},{num(br[4])},"
                   f"{num(br[5])},{num(br[6])},{num(br[7])},0.0,0.0,0.0,0.0,{st},0.0,1,1.0")
    out.append("0 / END OF BRANCH DATA, BEGIN TRANSFORMER DATA")
    for br in xfs:
        st = 1 if br[10] > 0 else 0
        ratio = br[8] if br[8] != 0 else 1.0
        out.append(f"{int(br[0])},{int(br[1])},0,'{circuit(br)}',1,1,1,0.0,0.0,2,'            ',{st},1,1.0")
        out.append(f"{num(br[2])},{num(br[3])},{num(base)}")
        out.append(f"{num(ratio)},0.0,{num(br[9])},{num(br[5])},{num(br[6])},{num(br[7])},0,0,1.1,0.9,1.1,0.9,33,0,0.0,0.0")
        out.append("1.0,0.0")
    out.append("0 / END OF TRANSFORMER DATA, BEGIN AREA DATA")
    tail = ["TWO-TERMINAL DC", "VOLTAGE SOURCE CONVERTER", "SWITCHED SHUNT", "IMPEDANCE CORRECTION",
            "MULTI-TERMINAL DC", "MULTI-SECTION LINE", "ZONE", "INTER-AREA TRANSFER", "OWNER",
            "FACTS CONTROL DEVICE"]
    prev = "AREA"
    for sec in tail:
        out.append(f"0 / END OF {prev} DATA, BEGIN {sec} DATA")
        prev = sec
    out.append(f"0 / END OF {prev} DATA")
    with open(args[1], "w") as f:
        f.write("\n".join(out) + "\n")
    print(f"{len(bus)} buses, {len(gen)} generators, {len(lines)} lines, {len(xfs)} transformers", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
