# Float arithmetic: the spectral norm of a fixed matrix (results rounded well away from
# single-precision noise) and a particle simulation whose values are dyadic fractions, so that
# every operation is exact in both single and double precision.
import sys


def eval_a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)


def mul_av(v, n):
    return [sum([eval_a(i, j) * v[j] for j in range(n)]) for i in range(n)]


def mul_atv(v, n):
    return [sum([eval_a(j, i) * v[j] for j in range(n)]) for i in range(n)]


def spectral_norm(n):
    u = [1.0] * n
    v = u
    for _ in range(6):
        v = mul_atv(mul_av(u, n), n)
        u = mul_atv(mul_av(v, n), n)
    vbv = 0.0
    vv = 0.0
    for i in range(n):
        vbv += u[i] * v[i]
        vv += v[i] * v[i]
    return (vbv / vv) ** 0.5


def particles(steps):
    # Positions stay in [0, 512] with 1/8 steps: at most 13 significant bits.
    px = [float(i * 3 % 512) for i in range(64)]
    py = [float(i * 7 % 512) for i in range(64)]
    vx = [(i % 9 - 4) * 0.125 for i in range(64)]
    vy = [(i % 5 - 2) * 0.25 for i in range(64)]
    bounces = 0
    energy = 0.0
    for _ in range(steps):
        for i in range(64):
            x = px[i] + vx[i] * 8.0
            y = py[i] + vy[i] * 4.0
            if x < 0.0 or x > 512.0:
                vx[i] = -vx[i]
                x = px[i]
                bounces += 1
            if y < 0.0 or y > 512.0:
                vy[i] = -vy[i]
                y = py[i]
                bounces += 1
            px[i] = x
            py[i] = y
        energy = 0.0
        for i in range(64):
            energy += vx[i] * vx[i] + vy[i] * vy[i]
    cx = sum(px) * 0.5
    cy = sum(py) * 0.25
    return bounces, int(energy * 64.0), int(cx * 8.0), int(cy * 8.0)


def main(n):
    norm = spectral_norm(n)
    b, e, cx, cy = particles(n * 6)
    print("checksum", int(norm * 1000.0 + 0.5), b, e, cx, cy)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 60)
