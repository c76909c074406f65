#include "tools/router.h"

namespace talvoro::tools {

// Filled in as the tool catalogue lands.
ToolRouter build_tool_router() { return {}; }

}  // namespace talvoro::tools
