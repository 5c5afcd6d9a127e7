"""Costs and the simulator of optimal ternary (+-1) embedding, for the detector's reference rows.

A simulator changes every sample independently with the probabilities that an ideal code
minimising the total cost would have (the Gibbs distribution whose entropy equals the payload):
it measures what the costs are worth, not a real coder. Real coders (syndrome-trellis codes) come
within a few per cent of it.
"""
import numpy as np

WET = 1e10  # a cost at or above this is never paid: the sample does not move that way


def boxMean(a, size):
    """Mean over a size x size window, with mirror padding (the edge sample repeated, as
    'symmetric' padding does), by summed-area tables."""
    r = size // 2
    p = np.pad(a, ((r, r), (r, r)), mode="symmetric")
    s = np.zeros((p.shape[0] + 1, p.shape[1] + 1))
    s[1:, 1:] = p.cumsum(0).cumsum(1)
    h, w = a.shape
    total = s[size:size + h, size:size + w] - s[:h, size:size + w] - s[size:size + h, :w] + s[:h, :w]
    return total / (size * size)


def hillCosts(cover):
    """HILL (Li, Wang, Huang, Li, ICIP 2014): the KB high-pass residual, its magnitude smoothed
    by 3x3, inverted, and spread by 15x15, so that a sample costs little where its whole
    neighbourhood is textured."""
    x = np.pad(cover.astype(np.float64), 1, mode="symmetric")
    kb = np.array([[-1, 2, -1], [2, -4, 2], [-1, 2, -1]], dtype=np.float64)
    h, w = cover.shape
    residual = np.zeros((h, w))
    for i in range(3):
        for j in range(3):
            residual += kb[i, j] * x[i:i + h, j:j + w]
    xi = boxMean(np.abs(residual), 3)
    rho = boxMean(1.0 / (xi + 1e-10), 15)
    return np.minimum(rho, WET)


def uniformCosts(cover):
    return np.ones(cover.shape)


def directionalCosts(cover, rho):
    """The same cost both ways, except where the move would leave 0..255."""
    plus = np.where(cover >= 255, np.inf, rho)
    minus = np.where(cover <= 0, np.inf, rho)
    plus[rho >= WET] = np.inf
    minus[rho >= WET] = np.inf
    return plus, minus


def probabilities(lam, plus, minus):
    ep, em = np.exp(-lam * plus), np.exp(-lam * minus)
    z = 1.0 + ep + em
    return ep / z, em / z


def entropyBits(pp, pm):
    def h(p):
        with np.errstate(divide="ignore", invalid="ignore"):
            return np.where(p > 0, -p * np.log2(p), 0.0)

    return float((h(pp) + h(pm) + h(1.0 - pp - pm)).sum())


def changeProbabilities(plus, minus, bits):
    """lambda such that the changes carry `bits` bits, found by bisection on log(lambda) to a
    relative 1e-4 of the payload; the probabilities of +1 and -1 at that lambda."""
    lo, hi = 1e-3, 1e3
    while entropyBits(*probabilities(lo, plus, minus)) < bits:
        lo /= 10
        if lo < 1e-30:
            raise ValueError("the payload is beyond what the samples can carry")
    while entropyBits(*probabilities(hi, plus, minus)) > bits:
        hi *= 10
    for _ in range(200):
        mid = np.sqrt(lo * hi)
        carried = entropyBits(*probabilities(mid, plus, minus))
        if abs(carried - bits) <= 1e-4 * bits:
            break
        if carried > bits:
            lo = mid
        else:
            hi = mid
    return probabilities(mid, plus, minus)


def simulate(cover, costs, bits, rng):
    plus, minus = directionalCosts(cover, costs(cover))
    pp, pm = changeProbabilities(plus, minus, bits)
    u = rng.random(cover.shape)
    change = np.where(u < pp, 1, np.where(u < pp + pm, -1, 0))
    return (cover.astype(np.int16) + change).astype(np.uint8)


def ternaryEntropy(beta):
    """Bits carried per sample by a change rate beta split evenly between +1 and -1."""
    beta = np.asarray(beta, dtype=np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(beta > 0, -beta * np.log2(beta / 2), 0.0) - np.where(
            beta < 1, (1 - beta) * np.log2(1 - beta), 0.0)


def inverseTernaryEntropy(alpha):
    """The smallest change rate that can carry alpha bits per sample (alpha <= log2 3)."""
    lo, hi = 0.0, 2.0 / 3.0
    for _ in range(100):
        mid = (lo + hi) / 2
        if ternaryEntropy(mid) < alpha:
            lo = mid
        else:
            hi = mid
    return hi
