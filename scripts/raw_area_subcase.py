#!/usr/bin/env python3
"""Cut the largest island of a set of areas out of a PSS/E revision 30 case
whose bus voltages are a solution (two-winding transformers only).

Every in-service branch or transformer from the island to a bus outside it is
replaced by a constant-power load at the island's end ('BD'), equal to the
power the branch drew there at the file's voltages, so that the file's
voltages still balance the island. The in-service unit of largest output
becomes the swing bus.

    raw_area_subcase.py CASE.r30                # areas: buses, units, narrow units
    raw_area_subcase.py CASE.r30 3,4 OUT.r30    # the cut
"""
import cmath
import math
import sys
src = sys.argv[1]
lines = open(src).read().split('\n')
def sec(start_marker):
    pass
# locate sections
idx = {}
for k,l in enumerate(lines):
    if l.startswith('0 / END OF BUS DATA'): idx['bus_end']=k
    if l.startswith('0 / END OF LOAD DATA'): idx['load_end']=k
    if l.startswith('0 / END OF GENERATOR DATA'): idx['gen_end']=k
    if l.startswith('0 / END OF BRANCH DATA'): idx['br_end']=k
    if l.startswith('0 / END OF TRANSFORMER DATA'): idx['tr_end']=k
buses = lines[3:idx['bus_end']]
loads = lines[idx['bus_end']+1:idx['load_end']]
gens = lines[idx['load_end']+1:idx['gen_end']]
brs = lines[idx['gen_end']+1:idx['br_end']]
trs = lines[idx['br_end']+1:idx['tr_end']]
area = {}
V = {}
for b in buses:
    f = b.split(',')
    n = int(f[0]); area[n] = int(f[6]); V[n] = cmath.rect(float(f[8]), math.radians(float(f[9])))
if len(sys.argv) < 3:
    cnt = {}
    for g in gens:
        f = g.split(',')
        n = int(f[0]); a = area[n]
        narrow = abs(float(f[4]) - float(f[5])) <= 2.0
        c = cnt.setdefault(a, [0,0,0])
        c[0] += 1; c[1] += narrow
    for a in sorted(cnt): print(a, sum(1 for n in area if area[n]==a), cnt[a])
    sys.exit()
AS = [int(x) for x in sys.argv[2].split(",")]; A = AS[0]; out = sys.argv[3]
inside = {n for n in area if area[n] in AS}
# Only the largest island of the subset: buses that other areas join to it
# would be islands of their own.
adj = {n: [] for n in inside}
for b in brs:
    f = b.split(',')
    i, j = int(f[0]), abs(int(f[1]))
    if i in inside and j in inside and int(f[13]) == 1: adj[i].append(j); adj[j].append(i)
for k in range(0, len(trs), 4):
    f1 = trs[k].split(',')
    i, j = int(f1[0]), abs(int(f1[1]))
    if i in inside and j in inside and int(f1[11]) == 1: adj[i].append(j); adj[j].append(i)
seen = set(); best_c = set()
for n in inside:
    if n in seen: continue
    comp = {n}; stack = [n]; seen.add(n)
    while stack:
        u = stack.pop()
        for w in adj[u]:
            if w not in seen: seen.add(w); comp.add(w); stack.append(w)
    if len(comp) > len(best_c): best_c = comp
inside = best_c
extra = {}  # boundary loads (MW, Mvar)
def add(n, s):
    extra[n] = extra.get(n, 0) + s
keep_br = []
for b in brs:
    f = b.split(',')
    i, j = int(f[0]), abs(int(f[1]))
    st = int(f[13])
    if i in inside and j in inside: keep_br.append(b); continue
    if (i in inside) == (j in inside) or st == 0: continue
    r, x, bc = float(f[3]), float(f[4]), float(f[5])
    gi, bi, gj, bj = float(f[9]), float(f[10]), float(f[11]), float(f[12])
    ys = 1/complex(r, x)
    Vi, Vj = V[i], V[j]
    Iij = (Vi - Vj)*ys + Vi*complex(gi, bi + bc/2)
    Iji = (Vj - Vi)*ys + Vj*complex(gj, bj + bc/2)
    if i in inside: add(i, Vi*Iij.conjugate()*100)
    else: add(j, Vj*Iji.conjugate()*100)
keep_tr = []
k = 0
while k < len(trs):
    rec = trs[k:k+4]; k += 4
    f1 = rec[0].split(','); f2 = rec[1].split(','); f3 = rec[2].split(','); f4 = rec[3].split(',')
    i, j = int(f1[0]), abs(int(f1[1]))
    st = int(f1[11])
    if i in inside and j in inside: keep_tr.extend(rec); continue
    if (i in inside) == (j in inside) or st == 0: continue
    r, x = float(f2[0]), float(f2[1])
    t = float(f3[0]) / float(f4[0]); th = math.radians(float(f3[2]))
    tau = cmath.rect(t, th)
    ys = 1/complex(r, x)
    Vi, Vj = V[i], V[j]
    Iij = ys/(t*t)*Vi - ys/tau.conjugate()*Vj
    Iji = -ys/tau*Vi + ys*Vj
    if i in inside: add(i, Vi*Iij.conjugate()*100)
    else: add(j, Vj*Iji.conjugate()*100)
# swing: largest PG in area
best = None
for g in gens:
    f = g.split(',')
    n = int(f[0])
    if n in inside and int(f[14]) == 1 and (best is None or float(f[2]) > best[1]): best = (n, float(f[2]))
sw = best[0]
o = lines[0:3]
for b in buses:
    f = b.split(',')
    n = int(f[0])
    if n not in inside: continue
    ide = int(f[3])
    if ide == 3 and n != sw: ide = 2
    if n == sw: ide = 3
    f[3] = str(ide)
    o.append(','.join(f))
o.append(lines[idx['bus_end']])
for l in loads:
    if int(l.split(',')[0]) in inside: o.append(l)
for n in sorted(extra):
    s = extra[n]
    o.append("%d,'BD',1,%d,1,%.4f,%.4f,0.0,0.0,0.0,0.0,1" % (n, A, s.real, s.imag))
o.append(lines[idx['load_end']])
for g in gens:
    if int(g.split(',')[0]) in inside: o.append(g)
o.append(lines[idx['gen_end']])
o.extend(keep_br)
o.append(lines[idx['br_end']])
o.extend(keep_tr)
o.extend(lines[idx['tr_end']:])
open(out, 'w').write('\n'.join(o))
print('buses', len(inside), 'boundary', len(extra), 'swing', sw, 'branches', len(keep_br), 'transformers', len(keep_tr)//4)
