// Table rows print as their name: GoogleTest shows each parameter in test names
// and failure messages, and without this it dumps the row's raw bytes.
//
// Bring it into the namespace of the row types with `using tableRows::operator<<;`,
// so that GoogleTest finds it by argument-dependent lookup.
#pragma once

#include <ostream>

namespace tableRows {

template <typename Row>
auto operator<<(std::ostream& os, const Row& row) -> decltype(row.name, os) {
    return os << row.name;
}

}  // namespace tableRows
