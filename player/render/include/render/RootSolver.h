// Double-precision solvers for quadratic and cubic equations (exact tests
// against zero, no tolerance), used by the distance-field text engine.
#pragma once

namespace RootSolver {
// c2*t^2 + c1*t + c0 = 0 with c = {c0, c1, c2}; returns the number of roots (0..2).
int solveQuadratic(const double c[3], double roots[2]);
// c3*t^3 + c2*t^2 + c1*t + c0 = 0 with c = {c0, c1, c2, c3}; returns the number of roots (0..3).
int solveCubic(const double c[4], double roots[3]);
} // namespace RootSolver
