#!/usr/bin/python3
"""Makes the steganalysis corpus from the photographs in Debian's wallpaper packages.

    corpus.py CACHE [--scales 4,5,6,7,8] [--stride 64] [--limit N]

Every photograph is turned grey (BT.601 luma in floating point), shrunk by an area filter by each
factor in --scales (at least 4, so that the 8x8 traces of the JPEG it was shipped as are gone), and
cut into 256x256 tiles on a grid of step --stride. Tiles that are nearly flat or saturated are
dropped (see keepTile).

Debian's wallpaper packages hold only a few dozen photographs, so to reach some thousands of tiles
the corpus takes each one at several scales, with tiles that overlap (at a step of 64 a tile shares
three quarters of its width with the next). The tiles of one photograph are therefore far from
independent: the detector's halves are drawn by photograph, never by tile.

Written to CACHE:
    clean/ID.png      the grey tiles
    jpeg-once/ID.png  each tile compressed once by libjpeg at a quality drawn from 75-98, decoded
    jpeg75/ID.jpg, jpeg95/ID.jpg   the tiles as JPEG at quality 75 and 95, for JPEG hiding
    tiles.tsv         ID, source photograph, factor, row, column, JPEG-once quality
"""
import argparse
import io
import os
import sys

import numpy as np
from PIL import Image

TILE = 256

# Photographs only: the drawings, renders and gradients of the same packages are left out, since
# their smooth synthetic areas are not what people hide in. The largest size of each is taken.
PHOTOGRAPHS = {
    "plasma-workspace-wallpapers": [
        "/usr/share/wallpapers/%s/contents/images/2560x1600.jpg" % name
        for name in ("BytheWater", "ColdRipple", "ColorfulCups", "DarkestHour", "EveningGlow",
                     "FallenLeaf", "Grey", "Kite", "OneStandsOut", "Path", "summer_1am")
    ],
    "mate-backgrounds": [
        "/usr/share/backgrounds/mate/nature/%s.jpg" % name
        for name in ("Aqua", "Blinds", "Dune", "FreshFlower", "Garden", "GreenMeadow", "LadyBird",
                     "RainDrops", "Storm", "TwoWings", "Wood", "YellowFlower")
    ],
    "lomiri-wallpapers-16.04": [
        "/usr/share/backgrounds/%s.jpg" % name
        for name in ("Bridge_by_Sander_Klootwijk", "Dragonfly_by_Bolly",
                     "Picture_0B_by_freespace", "Picture_1A_by_freespace", "Wine_by_Jakkub_Mede",
                     "aitzgorri_by_Aitzol_Berasategi", "analogpattern_by_Peter_Nerlich",
                     "free_by_Peter_Nerlich", "friends_by_Aitzol_Berasategi",
                     "greentock_by_Peter_Nerlich", "life_by_Aitzol_Berasategi",
                     "picosdeeuropa_by_Aitzol_Berasategi", "seeding_by_Clements_Engelhardt",
                     "sunset_by_Aitzol_Berasategi")
    ],
    "lomiri-wallpapers-20.04": ["/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg"],
    "lxqt-themes": [
        "/usr/share/lxqt/wallpapers/" + name
        for name in ("Butterfly-Kenneth-Wimer.jpg", "Valendas.png", "after-the-rain.jpg",
                     "appleflower.png", "beam.png", "butterfly.png", "cloud.png", "drop.png",
                     "flowers.png", "fog.jpg", "this-is-not-windows.jpg")
    ],
}


def luma(path):
    rgb = np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)
    return rgb @ np.array([0.299, 0.587, 0.114])


def shrunk(grey, factor):
    h, w = (grey.shape[0] // factor) * factor, (grey.shape[1] // factor) * factor
    blocks = grey[:h, :w].reshape(h // factor, factor, w // factor, factor)
    return np.clip(np.rint(blocks.mean(axis=(1, 3))), 0, 255).astype(np.uint8)


def keepTile(tile):
    """Near-flat tiles (sky, blur) and saturated ones are dropped, as the literature drops them:
    a tile whose mean absolute difference between neighbours is below 1.5 grey levels, or one with
    more than 2 % of its samples at 0 or 255."""
    t = tile.astype(np.int16)
    activity = (np.abs(np.diff(t, axis=0)).mean() + np.abs(np.diff(t, axis=1)).mean()) / 2
    saturated = np.mean((tile == 0) | (tile == 255))
    return activity >= 1.5 and saturated <= 0.02


def tiles(picture, stride):
    rows = (picture.shape[0] - TILE) // stride + 1
    cols = (picture.shape[1] - TILE) // stride + 1
    if picture.shape[0] < TILE or picture.shape[1] < TILE:
        return
    # The grid is centred, so that the margins left over are shared by both sides.
    y0 = (picture.shape[0] - (rows - 1) * stride - TILE) // 2
    x0 = (picture.shape[1] - (cols - 1) * stride - TILE) // 2
    for r in range(rows):
        for c in range(cols):
            y, x = y0 + r * stride, x0 + c * stride
            yield y, x, picture[y:y + TILE, x:x + TILE]


def jpegBytes(tile, quality):
    out = io.BytesIO()
    Image.fromarray(tile, "L").save(out, "JPEG", quality=quality)
    return out.getvalue()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("cache")
    ap.add_argument("--scales", default="4,5,6,7,8")
    ap.add_argument("--stride", type=int, default=64)
    ap.add_argument("--limit", type=int, default=0, help="stop after this many tiles (a quick run)")
    args = ap.parse_args()
    factors = [int(f) for f in args.scales.split(",")]
    if min(factors) < 4:
        sys.exit("corpus.py: a factor below 4 keeps the JPEG traces of the photographs")
    for sub in ("clean", "jpeg-once", "jpeg75", "jpeg95"):
        os.makedirs(os.path.join(args.cache, sub), exist_ok=True)
    rng = np.random.default_rng(20240933)
    rows, dropped = [], 0
    for package, paths in PHOTOGRAPHS.items():
        for path in paths:
            if not os.path.exists(path):
                sys.exit("corpus.py: %s is missing: install %s (scripts/install-deps.sh --stegana)"
                         % (path, package))
            grey = luma(path)
            source = os.path.splitext(os.path.basename(path))[0]
            if package == "plasma-workspace-wallpapers":
                source = path.split("/")[4]
            for factor in factors:
                for y, x, tile in tiles(shrunk(grey, factor), args.stride):
                    if not keepTile(tile):
                        dropped += 1
                        continue
                    ident = "%05d" % len(rows)
                    quality = int(rng.integers(75, 99))
                    Image.fromarray(tile, "L").save(os.path.join(args.cache, "clean", ident + ".png"))
                    once = Image.open(io.BytesIO(jpegBytes(tile, quality)))
                    once.save(os.path.join(args.cache, "jpeg-once", ident + ".png"))
                    for q in (75, 95):
                        with open(os.path.join(args.cache, "jpeg%d" % q, ident + ".jpg"), "wb") as f:
                            f.write(jpegBytes(tile, q))
                    rows.append((ident, source, factor, y, x, quality))
                    if args.limit and len(rows) >= args.limit:
                        break
                if args.limit and len(rows) >= args.limit:
                    break
    with open(os.path.join(args.cache, "tiles.tsv"), "w") as f:
        f.write("id\tsource\tfactor\ty\tx\tquality\n")
        for r in rows:
            f.write("\t".join(str(v) for v in r) + "\n")
    sources = len({r[1] for r in rows})
    print("%d tiles from %d photographs (%d near-flat or saturated tiles dropped)"
          % (len(rows), sources, dropped))


if __name__ == "__main__":
    main()
