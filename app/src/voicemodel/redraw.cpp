#include "voicemodel/redraw.h"

namespace talvoro::voicemodel {

void post_redraw() {}

}  // namespace talvoro::voicemodel
