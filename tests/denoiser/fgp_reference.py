#!/usr/bin/env python3
"""Independent oracle for the golden figures of tv2d_denoiser_test.cpp.

A separate transcription of the FGP slice denoiser with a lower-bound projection, in
Python: its floats are IEEE doubles, every operation is rounded on its own (no fused
multiply-add), and math.sqrt is correctly rounded, so it fixes the bits that the C++
core must reproduce. Prints each case as C++ table rows in hexadecimal floats.
"""
import math


def denoise(rows, cols, source, lam, iterations, bound):
    count = rows * cols
    r, s, p, q = [0.0] * count, [0.0] * count, [0.0] * count, [0.0] * count
    p_prev, q_prev = [0.0] * count, [0.0] * count
    t, t_next = 1.0, 0.0
    target = [0.0] * count

    def at(a, i, j):
        return a[i + rows * j]

    def primal():
        for i in range(rows):
            for j in range(cols):
                a = at(r, i - 1, j) if i > 0 else 0.0
                b = at(s, i, j - 1) if j > 0 else 0.0
                d = ((at(r, i, j) - a) + at(s, i, j)) - b
                k = i + rows * j
                x = source[k] - d * lam
                target[k] = bound if bound > x else x

    for _ in range(iterations):
        primal()
        tau = 0.125 / lam
        for i in range(rows):
            for j in range(cols):
                k = i + rows * j
                u = target[k + 1] if i < rows - 1 else 0.0
                v = target[k + rows] if j < cols - 1 else 0.0
                r[k] = (target[k] - u) * tau + r[k]
                s[k] = (target[k] - v) * tau + s[k]
        for k in range(count):
            n = math.sqrt(r[k] * r[k] + s[k] * s[k])
            d = n if n > 1.0 else 1.0
            p[k] = r[k] / d
            q[k] = s[k] / d
        t_next = (math.sqrt((4.0 * t) * t + 1.0) + 1.0) * 0.5
        c = (t - 1.0) / t_next
        for k in range(count):
            r[k] = (p[k] - p_prev[k]) * c + p[k]
            s[k] = (q[k] - q_prev[k]) * c + q[k]
        p_prev, q_prev = p[:], q[:]
        t = t_next
    primal()
    return target, t


CASES = [
    ("FourByThreeBounded", 4, 3,
     [0.37, 1.21, -0.4, 0.93, 0.05, 2.7, 1.6, -1.3, 0.81, 0.44, 3.1, 0.2], 0.3, 7, 0.1),
    ("ThreeByFiveUnbounded", 3, 5,
     [1.5, -0.25, 0.6, 2.2, 0.9, -1.1, 0.33, 1.75, 0.05, -0.6, 2.9, 1.05, 0.4, -0.2, 1.3],
     0.45, 12, -math.inf),
    ("TwoByTwoSmallLambda", 2, 2, [0.1, 0.7, 0.3, 0.95], 0.07, 25, 0.0),
]

if __name__ == "__main__":
    for name, rows, cols, source, lam, iterations, bound in CASES:
        target, t = denoise(rows, cols, source, lam, iterations, bound)
        print(name, "t =", t.hex(), "expected =", ", ".join(x.hex() for x in target))
