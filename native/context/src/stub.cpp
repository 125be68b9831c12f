// Until the generated data is wired in: the context cannot be built yet.
#include "veltrane/app_context.hpp"

namespace veltrane {

AppContext build_app_context() { panic_unwrap("application context data not generated yet"); }

}  // namespace veltrane
