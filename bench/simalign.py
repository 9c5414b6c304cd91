#!/usr/bin/env python3
"""A simulated alignment for the benchmarks, in PHYLIP format on standard output.

    bench/simalign.py TAXA SITES dna|protein SEED

A random tree (taxa joined in random order, branch lengths exponential with
mean 0.06), Gamma rates (shape 0.5) per site, and on each branch the
equal-rates model of the alphabet (a change with probability
(k-1)/k (1 - exp(-k t / (k-1))) to any other state). Nothing of a real data
set; the same arguments give the same alignment.
"""
import math
import random
import sys


def main():
    taxa, sites, kind, seed = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    states = "ACGT" if kind == "dna" else "ARNDCQEGHILKMFPSTWYV"
    k = len(states)
    rng = random.Random(seed)
    # The tree: children of each inner node, built by joining random pairs.
    nodes = list(range(taxa))
    children = {}
    length = {}
    nxt = taxa
    while len(nodes) > 1:
        a, b = rng.sample(nodes, 2)
        nodes.remove(a)
        nodes.remove(b)
        children[nxt] = (a, b)
        length[a] = rng.expovariate(1 / 0.06)
        length[b] = rng.expovariate(1 / 0.06)
        nodes.append(nxt)
        nxt += 1
    root = nodes[0]
    seqs = [[None] * sites for _ in range(taxa)]
    for s in range(sites):
        rate = rng.gammavariate(0.5, 2.0)
        stack = [(root, rng.randrange(k))]
        while stack:
            node, state = stack.pop()
            if node < taxa:
                seqs[node][s] = states[state]
                continue
            for c in children[node]:
                t = rate * length[c]
                change = (k - 1) / k * (1 - math.exp(-k * t / (k - 1)))
                st = state
                if rng.random() < change:
                    st = (state + 1 + rng.randrange(k - 1)) % k
                stack.append((c, st))
    print(f"{taxa} {sites}")
    for i in range(taxa):
        print(f"t{i + 1:<9d}" + "".join(seqs[i]))


if __name__ == "__main__":
    main()
