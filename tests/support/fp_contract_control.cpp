// The multiply-add with contraction allowed (-ffp-contract=fast); see
// fp_contract_probe.h. Never used by the product.
#include "fp_contract_probe.h"

double multiplyAddContractionAllowed(double a, double b, double c) { return a * b + c; }
