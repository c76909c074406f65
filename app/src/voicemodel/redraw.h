#pragma once
// The window's repaint after the download or the removal changed what the voice section shows.

namespace talvoro::voicemodel {

// Posts Redraw to the UI loop; dropped while no loop runs (the page reads the download's state
// afresh at every frame anyway).
void post_redraw();

}  // namespace talvoro::voicemodel
