#include "core/thrown.h"

#include <exception>

namespace bl {

// Rethrows the exception being handled so that its type picks the text; with none in flight, the
// bare throw would terminate the process.
std::string thrown_text(const char* (*in_language)(Text)) {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return in_language(UNEXPECTED_FAILURE);
  }
}

}  // namespace bl
