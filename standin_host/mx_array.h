// The stand-in host's array: what the deliverables hold as an opaque mxArray*.
// Private to libmx; the loader and tests go through standin_api.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "heap_array.h"
#include "standin_api.h"

struct mxArray_tag {
    mxArray_tag();   // counted in standin::liveArrayCount()
    ~mxArray_tag();
    mxArray_tag(const mxArray_tag&) = delete;
    mxArray_tag& operator=(const mxArray_tag&) = delete;

    mxClassID classId = mxDOUBLE_CLASS;
    bool complex = false;
    bool sparse = false;
    standin::Extents extents;         // normalised: >= 2 entries, no trailing 1s past the second
    std::uint64_t storedCount = 0;    // elements held in real/imag (capacity for sparse)
    HeapArray<unsigned char> real;    // exactly storedCount elements, zero-filled (or fresh)
    HeapArray<unsigned char> imag;
    std::vector<standin::ArrayPtr> elements;  // cell and struct: numel (x fields) children
    std::vector<std::string> fieldNames;
};

namespace standin::detail {

// The array functions' way to create: null instead of an exception when the
// request is not allowed or its data cannot be obtained, with the reason. A fresh
// array's data are not zeroed but left as setFreshFill says.
enum class DataFill { zeros, fresh };
ArrayPtr tryMakeArray(mxClassID classId, const Extents& extents, mxComplexity complexity,
                      std::string* failure, DataFill fill = DataFill::zeros);

std::string extentsText(const Extents& extents);  // "[3 4 2]"

}  // namespace standin::detail
