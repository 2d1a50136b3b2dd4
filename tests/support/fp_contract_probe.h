// Multiply-adds compiled in their own files, so the test sees what the compiler
// made of `a * b + c` under given flags rather than a value folded at compile time.
#pragma once

// Compiled with the project's flags (and FMA instructions available where the
// target has them): must round the product before the addition.
double multiplyAddProjectFlags(double a, double b, double c);

// The same source compiled with contraction allowed: shows the probe values do
// tell a fused from an unfused evaluation on this compiler and machine.
double multiplyAddContractionAllowed(double a, double b, double c);
