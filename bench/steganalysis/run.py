#!/usr/bin/python3
"""Measures how detectable the hidings are: the detection error P_E of a trained detector for
every embedder, corpus and payload, as a table.

    run.py --features-tool PATH --cache DIR [--zef-cli PATH [--zef-name v1]] [--quick] ...

The corpus is made in DIR/corpus on the first run (corpus.py). Stego tiles are made in a scratch
folder, their features kept in DIR/features, and the tiles removed: a rerun with a new embedder,
or zef-cli from a newer build (its hash names its results), computes only what is new.
P_E = min over thresholds of (P_FA + P_MD)/2 on the half of the photographs the detector never
saw, averaged over --splits random halves; 0.5 is chance.
"""
import argparse
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

# The parallelism is the processes' (--jobs): a BLAS that also took every core in each of them
# would only make them wait for each other on a shared machine.
for _variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_variable, "1")

import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import embedders  # noqa: E402
import ensemble  # noqa: E402

# Corpus: its folder in the cache, its files' extension and the kind of embedder it takes.
CORPORA = {
    "clean": ("clean", ".png", "spatial"),
    "jpeg-once": ("jpeg-once", ".png", "spatial"),
    "jpeg75": ("jpeg75", ".jpg", "jpeg"),
    "jpeg95": ("jpeg95", ".jpg", "jpeg"),
}


def coverPaths(opts, corpus, tiles):
    folder, extension, _ = CORPORA[corpus]
    return [os.path.join(opts.cache, "corpus", folder, t["id"] + extension) for t in tiles]


def featureTool(opts, corpus):
    """The tool and the feature sets of a corpus: JPEG tiles have their calibrated set."""
    if CORPORA[corpus][2] == "jpeg":
        return opts.jpeg_tool, ["features"]
    return opts.features_tool, opts.sets


def readTiles(corpus):
    with open(os.path.join(corpus, "tiles.tsv")) as f:
        return list(csv.DictReader(f, delimiter="\t"))


def features(tool, sets, paths, out, jobs):
    """Rows of every feature set for `paths`, concatenated, computed once and kept in `out`.
    The JPEG tool takes its one set as a command ("features")."""
    parts = []
    for name in sets:
        target = "%s.%s.npy" % (out, name)
        if not os.path.exists(target):
            with tempfile.TemporaryDirectory() as tmp:
                listing, raw = os.path.join(tmp, "list"), os.path.join(tmp, "rows")
                with open(listing, "w") as f:
                    f.write("\n".join(paths) + "\n")
                width = int(subprocess.run([tool, name, raw, listing, str(jobs)], check=True,
                                           capture_output=True, text=True).stdout)
                rows = np.fromfile(raw, dtype=np.float32).reshape(len(paths), width)
            np.save(target + ".tmp.npy", rows)
            os.replace(target + ".tmp.npy", target)
        parts.append(np.load(target))
    return np.concatenate(parts, axis=1)


def _embedOne(args):
    embedder, cover, out, payload, seed = args
    try:
        return embedder.embed(cover, out, payload, seed), None
    except Exception as e:  # one refused tile leaves the pair out, it does not end the run
        return None, str(e)


def stegoFeatures(opts, embedder, corpus, tiles, payload):
    """Features of the stego tiles of one embedder at one payload, with the payload each really
    carried (NaN where the embedder refused the tile)."""
    key = os.path.join(featureDir(opts, corpus, tiles), "%s-%g" % (embedder.identity(), payload))
    carriedFile = key + ".carried.npy"
    tool, sets = featureTool(opts, corpus)
    if all(os.path.exists("%s.%s.npy" % (key, s)) for s in sets) and os.path.exists(carriedFile):
        return features(tool, sets, [], key, opts.jobs), np.load(carriedFile)
    os.makedirs(os.path.dirname(key), exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="stegana-", dir=opts.scratch)
    try:
        covers = coverPaths(opts, corpus, tiles)
        outs = [os.path.join(scratch, t["id"] + CORPORA[corpus][1]) for t in tiles]
        seeds = [int(t["id"]) * 1000 + int(payload * 100) for t in tiles]
        work = [(embedder, c, o, payload, s) for c, o, s in zip(covers, outs, seeds)]
        with ProcessPoolExecutor(opts.jobs) as pool:
            results = list(pool.map(_embedOne, work, chunksize=8))
        carried = np.array([np.nan if r is None else r for r, _ in results])
        refusals = [e for _, e in results if e]
        if refusals:
            print("    %d tiles refused, left out; the first: %s" % (len(refusals), refusals[0]))
        # A refused tile gets its cover's features, so rows stay aligned; `carried` marks it out.
        paths = [o if r is not None else c for (r, _), o, c in zip(results, outs, covers)]
        rows = features(tool, sets, paths, key, opts.jobs)
        np.save(carriedFile, carried)
        return rows, carried
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def featureDir(opts, corpus, tiles):
    """Features are kept per corpus and per choice of tiles (a quick run takes a few of them)."""
    return os.path.join(opts.cache, "features", "%s-%d" % (corpus, len(tiles)))


def _classify(args):
    xc, xs, groups, splits, seed = args
    return ensemble.detectionError(xc, xs, groups, splits, seed)


def parseArgs():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--features-tool", required=True, help="zef-stegana-features")
    ap.add_argument("--cache", required=True, help="corpus and features are kept here")
    ap.add_argument("--zef-cli", help="zef-cli to measure (hides with --cipher x)")
    ap.add_argument("--zef-name", default="zef", help="its row's name, e.g. v1 or v2")
    ap.add_argument("--jpeg-tool", help="zef-stegana-jpeg: adds the JPEG corpora and embedders")
    ap.add_argument("--zef-jpeg", action="store_true",
                    help="also hide with zef-cli in the JPEG tiles (once it takes JPEG)")
    ap.add_argument("--embedders", default="", help="comma-separated; default: all")
    ap.add_argument("--corpora", default="", help="default: clean,jpeg-once and with --jpeg-tool "
                    "jpeg75,jpeg95")
    ap.add_argument("--payloads", default="0.05,0.1,0.2,0.4")
    ap.add_argument("--sets", default="spam,srm", help="feature sets, concatenated")
    ap.add_argument("--splits", type=int, default=5)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--quick", action="store_true",
                    help="about 400 tiles, SPAM alone, 2 splits: minutes instead of most of an hour")
    ap.add_argument("--scratch", default=None, help="where stego tiles live while measured")
    ap.add_argument("--corpus-args", default="", help="passed to corpus.py")
    opts = ap.parse_args()
    opts.sets = opts.sets.split(",")
    if opts.quick:
        opts.sets, opts.splits = ["spam"], min(opts.splits, 2)
    if not opts.corpora:
        opts.corpora = "clean,jpeg-once" + (",jpeg75,jpeg95" if opts.jpeg_tool else "")
    return opts


def ensureCorpus(opts):
    corpus = os.path.join(opts.cache, "corpus")
    if not os.path.exists(os.path.join(corpus, "tiles.tsv")):
        print("making the corpus in %s" % corpus)
        subprocess.run([sys.executable, os.path.join(HERE, "corpus.py"), corpus]
                       + opts.corpus_args.split(), check=True)
    tiles = readTiles(corpus)
    if opts.quick:
        # Every few tiles: nearly all the photographs stay, the work shrinks.
        tiles = tiles[::max(1, len(tiles) // 400)]
    return tiles


def main():
    opts = parseArgs()
    started = time.time()
    tiles = ensureCorpus(opts)
    groups = np.array([t["source"] for t in tiles])
    found = embedders.make(opts.zef_cli, opts.zef_name, opts.jpeg_tool, opts.zef_jpeg)
    names = opts.embedders.split(",") if opts.embedders else list(found)
    rows = {}
    payloads = [float(p) for p in opts.payloads.split(",")]
    print("%d tiles from %d photographs; features %s; %d splits"
          % (len(tiles), len(set(groups)), "+".join(opts.sets), opts.splits))
    jobs, labels = [], []
    for corpus in opts.corpora.split(","):
        covers = coverPaths(opts, corpus, tiles)
        coverKey = os.path.join(featureDir(opts, corpus, tiles), "cover")
        os.makedirs(os.path.dirname(coverKey), exist_ok=True)
        tool, sets = featureTool(opts, corpus)
        xc = features(tool, sets, covers, coverKey, opts.jobs)
        rows[corpus] = [n for n in names if found[n].kind == CORPORA[corpus][2]]
        for name in rows[corpus]:
            for payload in payloads:
                t0 = time.time()
                xs, carried = stegoFeatures(opts, found[name], corpus, tiles, payload)
                ok = ~np.isnan(carried)
                print("  %-9s %-11s %.2f: %d pairs, %.4f carried, %.0f s"
                      % (corpus, name, payload, ok.sum(), np.nanmean(carried), time.time() - t0))
                jobs.append((xc[ok], xs[ok], groups[ok], opts.splits, 7))
                labels.append((corpus, name, payload, int(ok.sum())))
    t0 = time.time()
    with ProcessPoolExecutor(opts.jobs) as pool:
        errors = list(pool.map(_classify, jobs))
    print("classified in %.0f s" % (time.time() - t0))
    report(opts, labels, errors, payloads, rows, time.time() - started)


def report(opts, labels, errors, payloads, rows, seconds):
    table = {}
    for (corpus, name, payload, pairs), e in zip(labels, errors):
        table[(corpus, name, payload)] = (float(np.mean(e)), float(np.std(e)), pairs)
    lines = []
    for corpus in opts.corpora.split(","):
        lines.append("")
        unit = "bits per non-zero AC" if CORPORA[corpus][2] == "jpeg" else "bits per sample"
        lines.append("%s tiles, P_E (mean over %d splits ± their standard deviation), payload in %s"
                     % (corpus, opts.splits, unit))
        lines.append("| embedder | " + " | ".join("%g" % p for p in payloads) + " |")
        lines.append("|---|" + "---|" * len(payloads))
        for name in rows[corpus]:
            cells = ["%.3f ± %.3f" % table[(corpus, name, p)][:2] for p in payloads]
            lines.append("| %s | %s |" % (name, " | ".join(cells)))
    lines.append("")
    lines.append("whole run: %.0f s" % seconds)
    print("\n".join(lines))
    out = os.path.join(opts.cache, "results-%s.json" % time.strftime("%Y%m%d-%H%M%S"))
    with open(out, "w") as f:
        json.dump([{"corpus": c, "embedder": n, "payload": p, "pairs": k, "pe": e}
                   for (c, n, p, k), e in zip(labels, errors)], f, indent=1)
    print("results in %s" % out)


if __name__ == "__main__":
    main()
