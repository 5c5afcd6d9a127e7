"""The hidings the detector is trained against. Each embedder writes the stego version of one
cover tile at a payload in bits per sample (salt and headers included, as a real hiding counts
them). A new one is a class with `name`, `kind` ("spatial" or "jpeg") and `embed`, added to
`make()`; the driver needs nothing else.
"""
import hashlib
import json
import os
import secrets
import subprocess

import numpy as np
from PIL import Image

import stegsim


class Simulator:
    """Optimal +-1 coding simulated with the given costs (see stegsim)."""

    kind = "spatial"
    codes = False  # changes are drawn, not coded: the information bound does not hold per picture

    def __init__(self, name, costs):
        self.name, self.costs = name, costs

    def identity(self):
        return self.name

    def embed(self, cover, out, payload, seed):
        x = np.asarray(Image.open(cover).convert("L"))
        rng = np.random.default_rng(seed)
        stego = stegsim.simulate(x, self.costs, payload * x.size, rng)
        Image.fromarray(stego, "L").save(out, compress_level=1)
        return payload


class JpegSimulator:
    """Optimal +-1 coding of a JPEG's luminance AC coefficients, simulated by zef-stegana-jpeg
    with uniform or UERD costs; the payload is in bits per non-zero AC coefficient."""

    kind = "jpeg"
    codes = False

    def __init__(self, name, tool, costs):
        self.name, self.tool, self.costs = name, os.path.abspath(tool), costs

    def identity(self):
        return self.name

    def embed(self, cover, out, payload, seed):
        bits = payload * nonZeroAc(self.tool, cover)
        subprocess.run([self.tool, "simulate", self.costs, cover, out, repr(bits), str(seed)],
                       check=True, capture_output=True)
        return payload


def nonZeroAc(tool, cover):
    return int(subprocess.run([tool, "nzac", cover], check=True, capture_output=True,
                              text=True).stdout)


# What the protected format carries besides the file: the salt and the sealed header of version
# 2, which zef-cli writes (128 + 2584 bits; version 1's header was 2448), and 17 bytes of seal per
# 64 KiB chunk. The capacity that zef-cli reports caps the file, and the payload really carried is
# measured from the file's size and these overheads.
SALT_AND_HEADER_BITS = 128 + 2584
SEAL_BYTES = 17


class ZefCli:
    """The real program: `zef-cli hide --cipher x` with a random file and password, the file
    sized so that salt, header, seals and file together take the payload."""

    def __init__(self, path, name="zef", level="e", kind="spatial", jpegTool=None, force=True):
        self.path, self.name, self.level, self.kind = os.path.abspath(path), name, level, kind
        # --force accepts the warnings about covers that betray changes, so that every tile is
        # measured; whether such covers are refused is checked apart (checks.py).
        self.jpegTool, self.force = jpegTool, force

    def identity(self):
        """The binary's hash: results of an older build are never mistaken for a newer one's."""
        with open(self.path, "rb") as f:
            return self.name + "-" + hashlib.sha256(f.read()).hexdigest()[:16]

    def capacity(self, cover):
        info = subprocess.run([self.path, "info", "--json", cover], capture_output=True, text=True,
                              check=True)
        return json.loads(info.stdout)["capacity_x"][self.level]

    def fileSize(self, samples, payload):
        bits = payload * samples - SALT_AND_HEADER_BITS
        return max(1, int(bits // 8) - SEAL_BYTES)

    def samples(self, cover):
        """What a payload is counted in: samples of a picture, non-zero AC coefficients of a
        JPEG's luminance."""
        if self.kind == "jpeg":
            return nonZeroAc(self.jpegTool, cover)
        with Image.open(cover) as im:
            return im.size[0] * im.size[1] * len(im.getbands())

    def embed(self, cover, out, payload, seed):
        samples = self.samples(cover)
        size = min(self.fileSize(samples, payload), self.capacity(cover))
        secret = out + ".secret"
        with open(secret, "wb") as f:
            f.write(np.random.default_rng(seed).bytes(size))
        env = dict(os.environ, ZEF_PASSWORD=secrets.token_hex(8))
        try:
            run = subprocess.run([self.path, "hide", "--container", cover, "--file", secret,
                                  "--output", out, "--level", self.level, "--cipher", "x"]
                                 + (["--force"] if self.force else []),
                                 capture_output=True, text=True, env=env)
        finally:
            os.remove(secret)
        if run.returncode != 0:
            raise RuntimeError("%s: zef-cli hide refused: %s" % (cover, run.stderr.strip()))
        return (SALT_AND_HEADER_BITS + 8 * (size + SEAL_BYTES)) / samples


def make(zefCli=None, zefName="zef", jpegTool=None, zefJpeg=False):
    """Every embedder by its name; zef-cli's only when its path is given, the JPEG ones only with
    zef-stegana-jpeg, and zef-cli's JPEG hiding only when asked for (--zef-jpeg)."""
    found = {
        "uniform": Simulator("uniform", stegsim.uniformCosts),
        "hill": Simulator("hill", stegsim.hillCosts),
    }
    if zefCli:
        found[zefName] = ZefCli(zefCli, zefName)
    if jpegTool:
        found["uniform-dct"] = JpegSimulator("uniform-dct", jpegTool, "uniform")
        found["uerd"] = JpegSimulator("uerd", jpegTool, "uerd")
        if zefCli and zefJpeg:
            found[zefName + "-jpeg"] = ZefCli(zefCli, zefName + "-jpeg", kind="jpeg",
                                              jpegTool=jpegTool)
    return found
