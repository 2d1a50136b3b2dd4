// The multiply-add under the project's floating-point flags; see fp_contract_probe.h.
#include "fp_contract_probe.h"

double multiplyAddProjectFlags(double a, double b, double c) { return a * b + c; }
