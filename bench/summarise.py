#!/usr/bin/env python3
"""Sums up runs of bench/run as README's benchmark table.

Reads the outputs of bench/run (one file per run, the same jobs in each)
and prints, per job of the main table, in Markdown: the ratio to cat, the
median of the runs with the lowest and highest, and its target; the ratio
to the peer the same way, and its target; plain ÷ best, the median of
the runs; and plain ÷ peer, the plain set's time against the peer's, the
median of the runs, held to the same target as VARNOX's. Then the targets
each run missed, and the peer targets the plain set's median misses. On a shared machine one run's
ratio moves with its neighbours' load, so the spread belongs beside it.

    bench/summarise.py RUN_OUTPUT...     (each the output of one bench/run)
"""
import signal
import statistics
import sys

HEADER = "| job | VARNOX | cat | ÷ cat | target | peer | ÷ peer | target | MB/s | plain | plain ÷ best | |"


def main_table(path):
    """The main table of one run: {job: (÷ cat, cat target, ÷ peer, peer target, plain ÷ best,
    plain ÷ peer)},
    in the run's order, and the run's count of targets missed."""
    rows, misses, inside = {}, None, False
    with open(path, encoding="utf-8") as run:
        for line in run:
            line = line.rstrip("\n")
            if line == HEADER:
                inside = True
                continue
            if line.startswith("Targets missed:"):
                misses = int(line.split(":")[1])
            if not inside or line.startswith("|---"):
                continue
            if not line.startswith("|"):
                inside = False
                continue
            cells = [cell.strip() for cell in line.strip("|").split("|")]
            job, to_cat, cat_target, peer, to_peer, peer_target, plain, to_best = (
                cells[0], cells[3], cells[4], cells[5], cells[6], cells[7], cells[9], cells[10])
            if not to_cat:  # the peer is not installed
                continue
            rows[job] = (float(to_cat), cat_target, float(to_peer), peer_target, float(to_best),
                         float(plain) / float(peer))
    if not rows:
        sys.exit(f"summarise.py: {path} holds no table of bench/run with the plain set's column")
    return rows, misses


def spread(values):
    return f"{statistics.median(values):.2f} ({min(values):.2f}–{max(values):.2f})"


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet when piped to head
    paths = sys.argv[1:]
    if not paths or any(p.startswith("-") for p in paths):
        sys.exit("usage: " + __doc__.strip().splitlines()[-1].strip())
    runs = [main_table(path) for path in paths]
    n = len(runs)
    print(f"| job | ÷ cat, median of {n} (lowest–highest) | target | ÷ peer, median (lowest–highest) "
          f"| target | plain ÷ best, median | plain ÷ peer, median |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    plain_misses = []
    for job, (_, cat_target, _, peer_target, _, _) in runs[0][0].items():
        taken = [rows[job] for rows, _ in runs if job in rows]
        if len(taken) < n:
            sys.exit(f"summarise.py: \"{job}\" is not in every run")
        plain_to_peer = statistics.median(t[5] for t in taken)
        if peer_target and plain_to_peer > float(peer_target.split()[-1]):
            plain_misses.append(f"{job} ({plain_to_peer:.2f}, {peer_target})")
        print(f"| {job} | {spread([t[0] for t in taken])} | {cat_target} "
              f"| {spread([t[2] for t in taken])} | {peer_target} "
              f"| {statistics.median(t[4] for t in taken):.2f} | {plain_to_peer:.2f} |")
    print(f"\nTargets missed, run by run: {', '.join(str(m) for _, m in runs)}")
    print(f"Peer targets the plain set misses: {'; '.join(plain_misses) or 'none'}")


if __name__ == "__main__":
    main()
