/*
 * Finds the real roots of polynomials whose coefficients run from the constant term upward,
 * writing the roots into the array and returning how many there are. A cubic with zero leading
 * coefficient falls back to the quadratic solver, and one with zero constant term factors out the
 * root 0. The other cubics are depressed and then solved by Cardano's formula or its trigonometric
 * form.
 */
#include "render/RootSolver.h"

#include <cmath>

namespace RootSolver {

namespace {
double signedCubeRoot(double v) {
    // pow on a negative base with a fractional exponent yields NaN, so the magnitude is used and
    // the sign restored.
    double r = std::pow(std::fabs(v), 1.0 / 3.0);
    return v < 0 ? -r : r;
}
} // namespace

int solveQuadratic(const double c[3], double roots[2]) {
    double c0 = c[0], c1 = c[1], c2 = c[2];
    if (c2 == 0) {
        if (c1 == 0) return 0;
        roots[0] = -c0 / c1;
        return 1;
    }
    double d = c1 * c1 - 4 * c2 * c0;
    if (d == 0) {
        roots[0] = c1 * -0.5 / c2;
        return 1;
    }
    if (d < 0) return 0;
    double s = std::sqrt(d);
    // Gives q the sign of c1 so that c1 and s do not cancel; the two roots then follow as q/c2 and
    // c0/q.
    double q = c1 >= 0 ? -(c1 + s) / 2 : -(c1 - s) / 2;
    roots[0] = q / c2;
    roots[1] = c0 / q;
    return 2;
}

int solveCubic(const double c[4], double roots[3]) {
    if (c[3] == 0) return solveQuadratic(c, roots);
    if (c[0] == 0) {
        int n = solveQuadratic(c + 1, roots);
        roots[n] = 0;
        return n + 1;
    }
    double w = 1.0 / c[3];
    double A = c[2] * w, B = c[1] * w, C = c[0] * w;
    // The substitution x = t - A/3 (h below) removes the squared term, leaving p and q of the
    // depressed cubic.
    double p = (B - A * A / 3) / 3;
    double q = (2 * A * A * A / 27 - A * B / 3 + C) / 2;
    double D = p * p * p + q * q;
    double h = A / 3;
    // A zero discriminant means a repeated root: q == 0 gives one triple root, and otherwise there
    // is a single root plus a double root.
    if (D == 0) {
        if (q == 0) {
            roots[0] = -h;
            return 1;
        }
        double u = signedCubeRoot(-q);
        roots[0] = 2 * u - h;
        roots[1] = -u - h;
        return 2;
    }
    if (D < 0) {
        // A negative discriminant means three distinct real roots, found with the trigonometric
        // form.
        double phi = std::acos(-q / std::sqrt(-p * p * p)) / 3;
        double t = 2 * std::sqrt(-p);
        const double third = 3.14159265358979323846 / 3;
        roots[0] = t * std::cos(phi) - h;
        roots[1] = -t * std::cos(phi + third) - h;
        roots[2] = -t * std::cos(phi - third) - h;
        return 3;
    }
    double s = std::sqrt(D);
    // A positive discriminant leaves one real root, found with Cardano's formula.
    roots[0] = signedCubeRoot(s - q) - signedCubeRoot(s + q) - h;
    return 1;
}

} // namespace RootSolver
