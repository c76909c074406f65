#pragma once
// What the agent reads about each tool in tools/list: fixed texts, lines joined by one line feed,
// every line after the first indented by four blanks.

#include <string_view>

namespace talvoro::tools {

extern const std::string_view kWindowsDescription;
extern const std::string_view kScreenDescription;
extern const std::string_view kClickDescription;
extern const std::string_view kTypeTextDescription;
extern const std::string_view kPressDescription;
extern const std::string_view kWaitDescription;
extern const std::string_view kReadTextDescription;
extern const std::string_view kScreenshotDescription;
extern const std::string_view kStatusDescription;
extern const std::string_view kScrollDescription;
extern const std::string_view kDragDescription;
extern const std::string_view kMoveMouseDescription;
extern const std::string_view kMenuDescription;
extern const std::string_view kUiActionDescription;
extern const std::string_view kActivateWindowDescription;
extern const std::string_view kOpenDescription;
extern const std::string_view kDoDescription;
extern const std::string_view kSaveRecipeDescription;
extern const std::string_view kRecipeDescription;
extern const std::string_view kAppNotesDescription;
extern const std::string_view kSaveAppNotesDescription;
extern const std::string_view kLabelIconsDescription;
extern const std::string_view kHighlightDescription;
extern const std::string_view kClearHighlightDescription;
extern const std::string_view kNotifyUserDescription;
extern const std::string_view kShowAnswerDescription;

}  // namespace talvoro::tools
