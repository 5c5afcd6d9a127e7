"""The ensemble of Fisher linear discriminants (Kodovsky, Fridrich, Holub, "Ensemble classifiers
for steganalysis of digital media", IEEE TIFS 2012): base learners on random subspaces of the
features, each trained on a bootstrap sample of the training pairs, decide by majority vote. The
subspace dimension is chosen from the out-of-bag error, so nothing is tuned on the testing half.
"""
import numpy as np


def minimalError(coverScores, stegoScores):
    """P_E = min over thresholds of (P_FA + P_MD) / 2, a score above the threshold saying stego."""
    scores = np.concatenate([coverScores, stegoScores])
    isStego = np.concatenate([np.zeros(len(coverScores)), np.ones(len(stegoScores))])
    order = np.argsort(scores, kind="stable")
    scores, isStego = scores[order], isStego[order]
    # Threshold just below sample k: samples k.. are called stego. Ties must fall on one side.
    coversBelow = np.concatenate([[0], np.cumsum(1 - isStego)])
    stegosBelow = np.concatenate([[0], np.cumsum(isStego)])
    cut = np.concatenate([[True], scores[1:] != scores[:-1], [True]])
    falseAlarm = (len(coverScores) - coversBelow) / len(coverScores)
    missed = stegosBelow / len(stegoScores)
    return float(((falseAlarm + missed) / 2)[cut].min())


def _threshold(pc, ps):
    """The threshold of a projection that errs least on its own training sample."""
    scores = np.concatenate([pc, ps])
    isStego = np.concatenate([np.zeros(len(pc)), np.ones(len(ps))])
    order = np.argsort(scores, kind="stable")
    s, y = scores[order], isStego[order]
    errors = (len(pc) - np.cumsum(1 - y)) / len(pc) + np.cumsum(y) / len(ps)
    k = int(np.argmin(errors))
    return (s[k] + s[k + 1]) / 2 if k + 1 < len(s) else s[k]


def _fisher(xc, xs):
    muc, mus = xc.mean(0), xs.mean(0)
    dc, ds = xc - muc, xs - mus
    scatter = dc.T @ dc + ds.T @ ds
    ridge = 1e-5 * np.trace(scatter) / len(scatter) + 1e-12
    w = np.linalg.solve(scatter + ridge * np.eye(len(scatter)), mus - muc)
    return w, _threshold(xc @ w, xs @ w)


class Ensemble:
    def __init__(self, learners, subspace, mean, scale):
        self.learners, self.subspace, self.mean, self.scale = learners, subspace, mean, scale

    def votes(self, x):
        """The share of base learners that call each row stego (the score P_E is taken over)."""
        z = (x - self.mean) / self.scale
        v = np.zeros(len(x))
        for features, w, t in self.learners:
            v += (z[:, features] @ w) > t
        return v / len(self.learners)


def _learners(zc, zs, dsub, count, rng):
    """`count` base learners of `dsub` features and their out-of-bag error."""
    n, d = zc.shape
    learners = []
    oobC, oobS, oobN = np.zeros(n), np.zeros(n), np.zeros(n)
    for _ in range(count):
        features = rng.choice(d, size=dsub, replace=False)
        pairs = rng.integers(0, n, size=n)  # a cover and its stego stay together
        # The subspace is cut out first: indexing rows of every feature would copy them all.
        sc, ss = zc[:, features], zs[:, features]
        w, t = _fisher(sc[pairs], ss[pairs])
        learners.append((features, w, t))
        out = np.setdiff1d(np.arange(n), pairs)
        oobC[out] += (sc[out] @ w) > t
        oobS[out] += (ss[out] @ w) > t
        oobN[out] += 1
    seen = oobN > 0
    fa = np.mean(oobC[seen] / oobN[seen] > 0.5)
    md = np.mean(oobS[seen] / oobN[seen] <= 0.5)
    return learners, (fa + md) / 2


def train(xc, xs, rng, count=51, candidates=None):
    mean = xc.mean(0)
    scale = np.concatenate([xc, xs]).std(0)
    scale[scale == 0] = 1
    zc, zs = (xc - mean) / scale, (xs - mean) / scale
    d = xc.shape[1]
    if candidates is None:
        candidates = sorted({min(d, k) for k in (100, 200, 300, 500, 800, 1200)})
    candidates = [k for k in candidates if k < len(xc)] or [min(d, len(xc) // 2)]
    best = min(candidates, key=lambda k: _learners(zc, zs, k, 15, rng)[1])
    learners, _ = _learners(zc, zs, best, count, rng)
    return Ensemble(learners, best, mean, scale)


def halves(groups, rng):
    """A random split of the pictures into two halves by their source, so that no photograph has
    tiles on both sides: True marks the training half."""
    sources = np.unique(groups)
    rng.shuffle(sources)
    target, taken, chosen = len(groups) / 2, 0, set()
    for s in sources:
        size = int(np.sum(groups == s))
        if taken + size / 2 > target:
            continue
        chosen.add(s)
        taken += size
    return np.isin(groups, list(chosen))


def detectionError(xc, xs, groups, splits, seed):
    """P_E on the testing half, for each of `splits` random splits."""
    rng = np.random.default_rng(seed)
    errors = []
    for _ in range(splits):
        train_ = halves(groups, rng)
        model = train(xc[train_], xs[train_], rng)
        test = ~train_
        errors.append(minimalError(model.votes(xc[test]), model.votes(xs[test])))
    return errors
