#pragma once

#include <stdexcept>

namespace tq::cpl::msn {

/// A failure that ends the whole run with exit code 2: a usage error, an unreadable input, a
/// missing plug-in or driver, or an output that cannot be written. Its message is one line that
/// names the file or option concerned.
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tq::cpl::msn
