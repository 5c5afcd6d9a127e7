#!/usr/bin/python3
"""The checks a hiding by costs must pass when looked at from outside, on zef-cli's hidings and,
for scale, on the simulators':

1. bound:   the changed samples are at least n * H3^-1(m / n) for m carried bits over n samples
            (fewer would mean the payload is not there), and how close to that they come;
2. noise:   on a noise picture at 0.25 bit per sample, at most one change per 4.5 carried bits
            (uniform +-1 at random places, as LSB matching does, needs one per 2);
3. texture: the change rate in the most textured tenth of a picture (local variance over 5x5)
            is at least TEXTURE_RATIO times the rate in the smoothest tenth;
4. every sample moves by at most 1;
5. covers: how many clean tiles zef-cli refuses without --force (false alarms) and how many
            JPEG-once tiles it refuses (the hits of its test for a decompressed JPEG).

    checks.py --cache DIR [--zef-cli PATH] [--tiles 40] [--levels e] [--embedders ...]

DIR is run.py's cache (the corpus in DIR/corpus is made by run.py or corpus.py). The exit status
is 1 when a check fails for zef-cli.
"""
import argparse
import csv
import os
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import embedders  # noqa: E402
import stegsim  # noqa: E402

NOISE_BITS_PER_CHANGE = 4.5
TEXTURE_RATIO = 3.0
PAYLOADS = (0.05, 0.1, 0.2, 0.4)


def localVariance(x):
    x = x.astype(np.float64)
    return stegsim.boxMean(x * x, 5) - stegsim.boxMean(x, 5) ** 2


def hide(embedder, cover, payload, seed, scratch):
    out = os.path.join(scratch, "stego.png")
    carried = embedder.embed(cover, out, payload, seed)
    stego = np.asarray(Image.open(out).convert("L")).astype(np.int16)
    os.remove(out)
    return carried, stego


class Tally:
    def __init__(self):
        self.ratios, self.bitsPerChange, self.largest, self.carried = [], [], 0, []
        self.top, self.topCount, self.bottom, self.bottomCount = 0, 0, 0, 0

    def add(self, cover, stego, carried):
        change = stego - cover.astype(np.int16)
        changed = int(np.count_nonzero(change))
        n = cover.size
        bound = n * stegsim.inverseTernaryEntropy(carried)
        self.ratios.append(changed / bound)
        self.carried.append(carried)
        self.bitsPerChange.append(carried * n / max(changed, 1))
        self.largest = max(self.largest, int(np.abs(change).max()))
        texture = localVariance(cover).ravel()
        order = np.argsort(texture, kind="stable")
        tenth = n // 10
        moved = (change.ravel() != 0)
        self.bottom += int(moved[order[:tenth]].sum())
        self.top += int(moved[order[-tenth:]].sum())
        self.bottomCount += tenth
        self.topCount += tenth

    def textureRatio(self):
        bottom = self.bottom / self.bottomCount
        return (self.top / self.topCount) / bottom if bottom > 0 else float("inf")


def noisePicture(path, seed):
    """512 x 512 samples drawn uniformly from 0..255."""
    rng = np.random.default_rng(seed)
    Image.fromarray(rng.integers(0, 256, (512, 512), dtype=np.uint8), "L").save(path)
    return np.asarray(Image.open(path))


def check(name, embedder, tiles, coverDir, scratch):
    """Runs the checks for one embedder; returns the lines of its report and whether all pass."""
    lines, ok = [], True
    for payload in PAYLOADS:
        tally = Tally()
        for t in tiles:
            cover = os.path.join(coverDir, t["id"] + ".png")
            x = np.asarray(Image.open(cover))
            try:
                carried, stego = hide(embedder, cover, payload, int(t["id"]), scratch)
            except RuntimeError as e:
                lines.append("  %.2f: refused (%s)" % (payload, e))
                break
            tally.add(x, stego, carried)
        else:
            # A simulator draws each change at random, so its count falls below the bound about
            # as often as above: only a real coder is held to it.
            coder = getattr(embedder, "codes", True)
            boundOk = (min(tally.ratios) >= 1 or not coder) and tally.largest <= 1
            textureOk = tally.textureRatio() >= TEXTURE_RATIO
            ok &= boundOk and textureOk
            verdict = ("bound ok" if coder else "no bound: simulated") if boundOk else "BOUND FAILS"
            # A level's cap may let less than the payload asked for through: say what was carried.
            lines.append("  %.2f (%.3f carried): changes / bound min %.3f median %.3f; %.2f bits "
                         "per change; largest move %d; textured / smooth tenth %.2f  [%s, %s]"
                         % (payload, float(np.median(tally.carried)), min(tally.ratios),
                            float(np.median(tally.ratios)),
                            float(np.median(tally.bitsPerChange)), tally.largest,
                            tally.textureRatio(), verdict,
                            "texture ok" if textureOk else "TEXTURE FAILS"))
    noise = os.path.join(scratch, "noise.png")
    x = noisePicture(noise, 1)
    carried, stego = hide(embedder, noise, 0.25, 1, scratch)
    changed = int(np.count_nonzero(stego - x))
    perChange = carried * x.size / changed
    noiseOk = perChange >= NOISE_BITS_PER_CHANGE
    ok &= noiseOk
    lines.append("  noise picture at %.3f bit per sample: %d changes, %.2f bits per change  [%s]"
                 % (carried, changed, perChange, "ok" if noiseOk else "FAILS"))
    return ["%s:" % name] + lines, ok


def refusals(zefCli, tiles, folder, scratch):
    """How many of the tiles zef-cli refuses to hide in without --force, at 0.05 bit per
    sample, and the first refusal's message."""
    embedder = embedders.ZefCli(zefCli, force=False)
    refused, first = 0, ""
    for t in tiles:
        try:
            hide(embedder, os.path.join(folder, t["id"] + ".png"), 0.05, int(t["id"]), scratch)
        except RuntimeError as e:
            refused += 1
            first = first or str(e)
    return refused, first


def coverLines(zefCli, tiles, corpus, scratch):
    lines = ["covers refused without --force:"]
    for folder, meaning in (("clean", "false alarms"), ("jpeg-once", "hits")):
        refused, first = refusals(zefCli, tiles, os.path.join(corpus, folder), scratch)
        lines.append("  %s: %d of %d (%s)%s" % (folder, refused, len(tiles), meaning,
                                                "; " + first if first else ""))
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cache", required=True)
    ap.add_argument("--zef-cli")
    ap.add_argument("--zef-name", default="zef-cli")
    ap.add_argument("--levels", default="e", help="zef-cli's levels to check, e.g. e,m,h")
    ap.add_argument("--tiles", type=int, default=40)
    ap.add_argument("--embedders", default="", help="comma-separated; default all")
    args = ap.parse_args()
    corpus = os.path.join(args.cache, "corpus")
    with open(os.path.join(corpus, "tiles.tsv")) as f:
        tiles = list(csv.DictReader(f, delimiter="\t"))
    tiles = tiles[::max(1, len(tiles) // args.tiles)][:args.tiles]
    found = embedders.make(None)
    zefs = []
    if args.zef_cli:
        for level in args.levels.split(","):
            name = "%s level %s" % (args.zef_name, level)
            found[name] = embedders.ZefCli(args.zef_cli, name, level)
            zefs.append(name)
    names = args.embedders.split(",") if args.embedders else list(found)
    failed = False
    print("%d clean tiles; the bound is n*H3^-1(m/n); texture is the local variance over 5x5"
          % len(tiles))
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            lines, ok = check(name, found[name], tiles, os.path.join(corpus, "clean"), scratch)
            print("\n".join(lines))
            failed |= name in zefs and not ok
        if args.zef_cli:
            print("\n".join(coverLines(args.zef_cli, tiles, corpus, scratch)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
