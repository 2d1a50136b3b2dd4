/* The API-version export shared by both deliverables: the host release they were
 * built against (2018b, as the hexadecimal digits of its name) and the array
 * interface they call (the one with 64-bit extents and the _730 names). These
 * values must stay in step with the functions declared in mex_interface.h. */
#include "mex_interface.h"

enum {
    kBuiltAgainstRelease = 0x2018B,     /* 131467 */
    kArrayInterfaceVersion = 0x7300000  /* 120586240 */
};

void mexfilerequiredapiversion(uint32_t* builtAgainstRelease, uint32_t* arrayInterfaceVersion) {
    *builtAgainstRelease = kBuiltAgainstRelease;
    *arrayInterfaceVersion = kArrayInterfaceVersion;
}
