#!/usr/bin/env python3
"""Simulated alignments for the speed comparisons: a random rooted tree
(random joining of lineages, branch lengths exponential with mean 0.05) and
sites evolved along it with Gamma-distributed rates (shape 0.5) under an
equal-rates model (Jukes-Cantor for DNA, its 20-state twin for protein).
Writes the alignment (PHYLIP, 10-character names) and the tree (Newick,
unrooted at the top: three subtrees) from a fixed seed, so every run of a
benchmark sees the same data.

    bench/simulate.py dna|protein TAXA SITES SEED ALIGNMENT TREE
"""
import math
import random
import sys


def main():
    kind, ntaxa, nsites, seed, alnfile, treefile = sys.argv[1:7]
    ntaxa, nsites = int(ntaxa), int(nsites)
    rng = random.Random(int(seed))
    states = "ACGT" if kind == "dna" else "ARNDCQEGHILKMFPSTWYV"
    k = len(states)

    # The tree: node i < ntaxa is a leaf; join two random lineages at a time.
    children = {}
    length = {}
    lineages = list(range(ntaxa))
    nxt = ntaxa
    while len(lineages) > 1:
        a, b = rng.sample(lineages, 2)
        lineages.remove(a)
        lineages.remove(b)
        children[nxt] = (a, b)
        for c in (a, b):
            length[c] = rng.expovariate(1 / 0.05)
        lineages.append(nxt)
        nxt += 1
    root = lineages[0]

    # Sites: the root's state at random, each branch changing with the
    # probability of the equal-rates model at its length times the site rate.
    seqs = [[] for _ in range(ntaxa)]
    order = []  # parents before children
    stack = [root]
    while stack:
        v = stack.pop()
        order.append(v)
        stack.extend(children.get(v, ()))
    for _ in range(nsites):
        rate = rng.gammavariate(0.5, 1 / 0.5)
        state = {root: rng.randrange(k)}
        for v in order:
            for c in children.get(v, ()):
                p = (k - 1) / k * (1 - math.exp(-k / (k - 1) * rate * length[c]))
                s = state[v]
                if rng.random() < p:
                    s = (s + 1 + rng.randrange(k - 1)) % k
                state[c] = s
        for i in range(ntaxa):
            seqs[i].append(states[state[i]])

    with open(alnfile, "w") as f:
        f.write(f"{ntaxa} {nsites}\n")
        for i in range(ntaxa):
            f.write(f"{'t' + str(i + 1):<10}{''.join(seqs[i])}\n")

    def newick(v):
        if v < ntaxa:
            return f"t{v + 1}"
        return "(" + ",".join(newick(c) for c in children[v]) + ")"

    # Unrooted: the root's two subtrees, one of them opened up.
    a, b = children[root]
    if a < ntaxa:
        a, b = b, a
    parts = [newick(c) for c in children[a]] + [newick(b)]
    with open(treefile, "w") as f:
        f.write("(" + ",".join(parts) + ");\n")


if __name__ == "__main__":
    main()
