#!/usr/bin/env python3
"""Times every VARNOX job against the copying limit and its standard peer.

For each job four commands run alternately, after a warm-up, with standard
input from the same corpus file and standard output to /dev/null (to a
scratch file for GNU grep, which stops early when it sees /dev/null): VARNOX
with the kernels it chooses (the widest set the processor runs), cat (the
limit: copying the input), the job's peer, and VARNOX again with the plain
kernels (VARNOX_KERNELS=plain), the set every processor without a vector
set of its own runs. Prints a Markdown table of medians with the ratios to
cat and to the peer and their targets, and plain ÷ best (no target in the
table: a person reads it against 2x); the line jobs again on a
whitespace-heavy text; the same jobs pipe to pipe (where a pipe is the
limit); then the start-up times and the peak resident set size of every
mode.

    compare.py VARNOX CORPUS_DIR [--runs N] [--pair-runs N] [--only SUBSTRING]
"""
import argparse
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def spawn(command, stdin_path, stdout_path):
    """Runs one command; returns (seconds, peak RSS in KiB, exit status).
    Leading NAME=VALUE words set the command's environment, as in sh."""
    shell = any(c in command for c in "|<")
    argv = ["/bin/sh", "-c", command] if shell else shlex.split(command)
    env = dict(os.environ)
    while not shell and re.match(r"[A-Za-z_][A-Za-z0-9_]*=", argv[0]):
        name, value = argv.pop(0).split("=", 1)
        env[name] = value
    stdin = os.open(stdin_path, os.O_RDONLY)
    stdout = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, env,
                          file_actions=[(os.POSIX_SPAWN_DUP2, stdin, 0),
                                        (os.POSIX_SPAWN_DUP2, stdout, 1)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(stdin)
    os.close(stdout)
    return elapsed, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def peak_rss(command, stdin_path):
    """Peak resident set size in KiB, as GNU time reports it."""
    with open(stdin_path, "rb") as stdin:
        run = subprocess.run(["/usr/bin/time", "-f", "%M"] + shlex.split(command), stdin=stdin,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(run.stderr.split()[-1])


def medians(commands, stdin_path, runs, warmup, scratch, pair_runs=1):
    """Medians of the commands, run alternately, in the order given. With
    pair_runs, each round runs the first two that many times, one after the
    other, and the rest once: the ratio of the first two then rests on more
    runs taken side by side."""
    plan = []
    for command in commands:
        sink = scratch if command.lstrip().startswith("grep") else os.devnull
        plan.append((command, sink, []))
    for _ in range(warmup):
        for command, sink, _ in plan:
            spawn(command, stdin_path, sink)
    for _ in range(runs):
        round_plan = plan[:2] * pair_runs + plan[2:]
        for command, sink, times in round_plan:
            times.append(spawn(command, stdin_path, sink)[0])
    return [statistics.median(times) for _, _, times in plan]


def median_pair(ours, peer, stdin_path, runs, warmup, scratch):
    return tuple(medians([ours, peer], stdin_path, runs, warmup, scratch))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("varnox")
    parser.add_argument("corpus")
    parser.add_argument("--runs", type=int, default=7)
    # VARNOX and cat run this many times a round: the ratio to cat has the
    # tight targets, and on a shared machine it wanders the most.
    parser.add_argument("--pair-runs", type=int, default=3)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--startup-runs", type=int, default=60)
    parser.add_argument("--only", default="")
    args = parser.parse_args()

    v = shlex.quote(os.path.abspath(args.varnox))
    c = args.corpus
    text = os.path.join(c, "text.txt")
    crlf_text = os.path.join(c, "text-crlf.txt")
    binary = os.path.join(c, "binary.bin")
    verbose = os.path.join(c, "binary-verbose.lst")
    compact = os.path.join(c, "binary-compact.lst")
    xxd_listing = os.path.join(c, "binary-xxd.lst")
    line_switches = "/Upper /Lower /Reverse /Compress /Leading /RemoveDupLines /BlankLine:1 /AddLine#"
    peers_pipeline = ("tr A-Z a-z | tr a-z A-Z | rev | tr -s ' \\t' ' ' | sed 's/^[ \\t]*//' "
                      "| uniq | cat -s | cat -n")

    blanks = os.path.join(c, "text-blanks.txt")

    # job, VARNOX command, peer command, input, target to the peer, target to
    # cat (None: none)
    pairs = [
        ("/Upper vs tr a-z A-Z", f"{v} /Upper", "tr a-z A-Z", text, 1.0, 2.0),
        ("/Lower vs tr A-Z a-z", f"{v} /Lower", "tr A-Z a-z", text, 1.0, 2.0),
        ("/Upper on CR LF text vs tr a-z A-Z", f"{v} /Upper", "tr a-z A-Z", crlf_text, None, None),
        ("/Reverse vs rev", f"{v} /Reverse", "rev", text, None, 2.5),
        ("/Reverse vs tr a-z A-Z", f"{v} /Reverse", "tr a-z A-Z", text, 1.5, None),
        ("/Compress vs tr -s", f"{v} /Compress", "tr -s ' \\t' ' '", text, 0.35, 2.5),
        ("/Leading vs sed", f"{v} /Leading", "sed 's/^[ \\t]*//'", text, 0.25, 2.5),
        ("/RemoveDupLines vs uniq", f"{v} /RemoveDupLines", "uniq", text, 0.5, 3.0),
        ("/BlankLine:1 vs cat -s", f"{v} /BlankLine:1", "cat -s", text, 1.0, 3.0),
        ("/AddLine# vs cat -n", f"{v} /AddLine#", "cat -n", text, 1.0, 3.0),
        ("/AddLine# vs nl -ba", f"{v} /AddLine#", "nl -ba", text, None, None),
        ("all eight line switches vs eight peers", f"{v} {line_switches}", peers_pipeline, text, None, 6.0),
        ("/SearchText 1 word vs grep -F -c", f"{v} /SearchText quokka", "grep -F -c quokka", text, 1.5, 2.0),
        ("/SearchText 3 words vs grep -F -c", f"{v} /SearchText horse zebra quokka",
         "grep -F -c -e horse -e zebra -e quokka", text, 1.0, 2.0),
        ("-Lf2CrLf vs sed", f"{v} -Lf2CrLf", "sed 's/$/\\r/'", text, 0.5, 2.0),
        ("-Lf2CrLf vs unix2dos", f"{v} -Lf2CrLf", "unix2dos", text, None, None),
        ("-BinToTxt vs xxd -p", f"{v} -BinToTxt", "xxd -p", binary, 1.0, 8.0),
        ("-BinToTxt vs od", f"{v} -BinToTxt", "od -An -tx1 -v", binary, None, None),
        ("-BinToTxt:Compact vs xxd -p", f"{v} -BinToTxt:Compact", "xxd -p", binary, 0.5, 8.0),
        ("-BinToTxt:Compact vs od", f"{v} -BinToTxt:Compact", "od -An -tx1 -v", binary, None, None),
        ("/TxtToBin (verbose) vs xxd -r -p", f"{v} /TxtToBin", f"xxd -r -p < {xxd_listing}", verbose, None, None),
        ("/TxtToBin (compact) vs xxd -r -p", f"{v} /TxtToBin", f"xxd -r -p < {xxd_listing}", compact, 1.0, 5.0),
        ("-HexDump vs xxd -g2", f"{v} -HexDump", "xxd -g2", binary, 0.25, 5.0),
        ("-HexDump vs hexdump -C", f"{v} -HexDump", "hexdump -C", binary, None, None),
        ("-HexDump vs od", f"{v} -HexDump", "od -A x -t x1z -v", binary, None, None),
    ]
    # The line jobs once more on indented, whitespace-heavy text: the peer
    # targets hold there too.
    line_jobs = ("/Upper vs", "/Lower vs", "/Reverse vs tr", "/Compress", "/Leading", "/RemoveDup",
                 "/BlankLine", "/AddLine# vs cat", "all eight")
    pairs += [(f"{job} (whitespace-heavy)", ours, peer, blanks, peer_target, None)
              for job, ours, peer, source, peer_target, _ in pairs
              if source == text and job.startswith(line_jobs)]
    have = lambda command: all(
        subprocess.run(["sh", "-c", f"command -v {shlex.split(part)[0]}"],
                       capture_output=True).returncode == 0
        for part in command.split("<")[0].split("|"))

    # A forced set that this build or processor lacks ends the run at once,
    # which would be timed as a fast one.
    plain_check = subprocess.run([args.varnox, "/Upper"], stdin=subprocess.DEVNULL,
                                 capture_output=True, env=dict(os.environ, VARNOX_KERNELS="plain"))
    if plain_check.returncode != 0:
        sys.exit(f"compare.py: VARNOX_KERNELS=plain {args.varnox} fails: {plain_check.stderr.decode()}")

    scratch = tempfile.mktemp(prefix="varnox-bench-")
    print(f"Runs: {args.runs} rounds after {args.warmup} warm-ups, VARNOX and cat {args.pair_runs} "
          f"times a round, side by side; medians in ms.\n")
    def verdict(ratio, target):
        return "" if target is None else ("ok" if ratio <= target else "MISSED")

    def target_text(target):
        return "" if target is None else f"≤ {target}"

    # VARNOX is the best set, the one it chooses; plain is the same command
    # with the plain kernels forced, and plain ÷ best has no target here.
    print("| job | VARNOX | cat | ÷ cat | target | peer | ÷ peer | target | MB/s | plain | plain ÷ best | |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    misses = 0
    for job, ours, peer, stdin_path, peer_target, cat_target in pairs:
        if args.only not in job:
            continue
        if not have(peer):
            print(f"| {job} | | | | | (peer not installed) | | | | | | |")
            continue
        a, limit, b, plain = medians([ours, "cat", peer, f"VARNOX_KERNELS=plain {ours}"], stdin_path,
                                     args.runs, args.warmup, scratch, args.pair_runs)
        to_cat, to_peer = a / limit, a / b
        verdicts = [verdict(to_cat, cat_target), verdict(to_peer, peer_target)]
        misses += verdicts.count("MISSED")
        mbs = os.path.getsize(stdin_path) / a / 1e6
        print(f"| {job} | {a*1000:.1f} | {limit*1000:.1f} | {to_cat:.2f} | {target_text(cat_target)} "
              f"| {b*1000:.1f} | {to_peer:.2f} | {target_text(peer_target)} | {mbs:.0f} "
              f"| {plain*1000:.1f} | {plain/a:.2f} | {' '.join(v for v in verdicts if v)} |")
    sys.stdout.flush()

    # Pipe to pipe: the input arrives through a pipe and leaves through one,
    # and copying through one more pipe is the limit.
    print("\n| pipe to pipe | VARNOX | cat | ÷ cat |")
    print("|---|---:|---:|---:|")
    seen = set()
    for job, ours, peer, stdin_path, _, cat_target in pairs:
        if args.only not in job or cat_target is None or ours in seen:
            continue
        seen.add(ours)
        a, limit = medians([f"cat | {ours} | cat", "cat | cat | cat"], stdin_path, args.runs,
                           args.warmup, scratch)
        print(f"| {ours.replace(v + ' ', '')} | {a*1000:.1f} | {limit*1000:.1f} | {a/limit:.2f} |")
    sys.stdout.flush()

    empty = tempfile.mktemp(prefix="varnox-empty-")
    open(empty, "w").close()
    modes = ["/Upper", "/AddLine#", "/SearchText x", "-Lf2CrLf", "-BinToTxt", "-BinToTxt:Compact",
             "/TxtToBin", "-HexDump"]
    if not args.only:
        print("\n| start-up on empty input | VARNOX | cat | ratio | target | |")
        print("|---|---:|---:|---:|---:|---|")
        for mode in modes:
            a, b = median_pair(f"{v} {mode}", "cat", empty, args.startup_runs, 5, scratch)
            verdict = "ok" if a / b <= 1.3 else "MISSED"
            misses += verdict == "MISSED"
            print(f"| {mode} | {a*1e3:.2f} | {b*1e3:.2f} | {a/b:.2f} | ≤ 1.3 | {verdict} |")

        prefix = tempfile.mktemp(prefix="varnox-prefix-")
        print("\n| peak RSS (KiB) | 1 MiB prefix | whole corpus | difference |")
        print("|---|---:|---:|---:|")
        inputs = {"/TxtToBin": compact, "-BinToTxt": binary, "-BinToTxt:Compact": binary,
                  "-HexDump": binary}
        for mode in modes:
            source = inputs.get(mode, text)
            with open(source, "rb") as whole, open(prefix, "wb") as part:
                head = whole.read(1 << 20)
                part.write(head[:head.rfind(b"\n") + 1])  # whole listing lines
            small = peak_rss(f"{v} {mode}", prefix)
            large = peak_rss(f"{v} {mode}", source)
            print(f"| {mode} | {small} | {large} | {large - small} |")
        os.unlink(prefix)
    os.unlink(empty)
    if os.path.exists(scratch):
        os.unlink(scratch)
    print(f"\nTargets missed: {misses}")


if __name__ == "__main__":
    main()
