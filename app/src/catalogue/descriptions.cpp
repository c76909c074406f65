#include "catalogue/descriptions.h"

namespace talvoro::tools {

const std::string_view kWindowsDescription = R"~(List visible top-level windows.)~";

const std::string_view kScreenDescription =
    R"~(Map of the screen as compact text, window by window: a window line (w13 "Title" app ...) and its
    elements under it. Element ids name their window: 13.7 = element 7 of window w13 (13.t2 OCR text, 13.v4
    found from pixels). With nothing narrowing it: the windows you work with in full (the one in front, the
    one you act in, their dialogs, menus), every other window read so far as one line.
    since: only changes after this seq (cheap); with window=: that window's changes only.
    filter: 'all' | 'interactive'.
    query: substring filter on name/value/role. window: id or title part -- also a window covered by others:
    it is then read in full and kept in the map for a while, so you can click / type into it by id or query
    in the background. region: 'l,t,r,b'.
    ocr: force OCR of the foreground window (auto when an app exposes no UI tree, e.g. games/canvas).
    scope: 'active' (foreground + popups/taskbar above it) | 'all' visible windows.)~";

const std::string_view kClickDescription =
    R"~(Click an element id (e.g. '13.7'), an element by its text (query="Сохранить") or x,y.
    button: left|right|middle. count=2 for double click.
    By id/query the click is done in the background (Accessibility), also in covered windows, without moving
    the user's mouse; x,y needs the real mouse. Returns what changed on screen.)~";

const std::string_view kTypeTextDescription =
    R"~(Type unicode text (any language). target: element to click/focus first (or query: the field's name /
    placeholder text, text fields preferred). clear: select-all + delete before typing. enter: press Enter
    after.)~";

const std::string_view kPressDescription =
    R"~(Press a key or combo: 'enter', 'ctrl+s', 'alt+tab', 'win+r', 'ctrl+shift+esc', 'f5', 'down'
    (macOS: 'cmd+s', 'cmd+tab', 'cmd+space', 'option+left'). Goes to `window` (id or title), else to the
    window you acted on last, without bringing it forward when possible.
    hold: seconds to keep the keys down -- a game moves its camera / zoom only while a key is held
    (hold=1 on 'pagedown' zooms out a good way). Keys to a game are always held a moment.)~";

const std::string_view kWaitDescription =
    R"~(Wait until `text` appears (or disappears if gone=true) on screen, or, without text, until the
    screen changes. Returns the matching elements or the diff. window: only text in that window counts
    (id or title part) -- e.g. a field of the dialog you just opened, not the same word in the main window.)~";

const std::string_view kReadTextDescription = R"~(Text that the map shows cut ("…"), or text in pixels.
    target=<id>: the element's WHOLE text from the app itself (a document, a long field, a message), exact --
    use it to read an e-mail / a document / a long value before copying numbers or names out of it. A web
    page (its doc) gives its main content -- the open e-mail, the article -- not the menus and counters of the
    web app around it; full=true gives the whole page.
    Otherwise OCR text lines (with centers) in a region 'l,t,r,b' or window (default: foreground window);
    OCR can misread digits (0 / 9 / 8), so prefer target where there is an element.)~";

const std::string_view kScreenshotDescription =
    R"~(JPEG of the visible screen, downscaled to max_side px. Region 'l,t,r,b', window and target crop
    the screen at those coordinates. A covering window is still visible in the crop.
    Costs ~1200 tokens at 1280px vs a few hundred for the text map: call `screen` first and use this only
    when the map lacks what you need. Cheaper: target=<id> or region, max_side=768. annotate=true draws
    element ids on the image so you can act by id.)~";

const std::string_view kStatusDescription = R"~(Engine stats: capture fps/state, scan timings, OCR language.
    threads=true: also CPU % per thread of talvoro over 1 s (diagnostics: what keeps it busy).)~";

const std::string_view kScrollDescription =
    R"~(Mouse-wheel scroll. amount<0 = down/right... (wheel clicks; -5 ≈ one page down in most apps).
    Scrolls over target / query (an element by its text) / x,y if given, else at the current cursor.)~";

const std::string_view kDragDescription = R"~(Drag from element/point to element/point.)~";

const std::string_view kMoveMouseDescription =
    R"~(Move the cursor (hover) over an element (id, or query: its text) or point.)~";

const std::string_view kMenuDescription =
    R"~(Go through an application menu in ONE call: path="Settings > Preferences..." or
    "File > Export > PNG" (levels split by '>'). Names match without '&', trailing '...' and case; a level may
    give just the start of the name. window: the app (id or title part), else the one in front; it is brought
    to the front, since menus open only there. Each level is clicked like `click` (the real mouse where the
    background way does not work); returns the final diff.)~";

const std::string_view kUiActionDescription =
    R"~(Direct UI Automation action on an element (id, or query: its text), no mouse needed (works on
    covered/background windows): invoke | focus | set_value (value=...) | toggle | expand | collapse | select |
    scroll_into_view. Not available in screenshots-only mode.)~";

const std::string_view kActivateWindowDescription =
    R"~(Bring a window to the foreground (window id like 'w3' or part of its title / exe name).)~";

const std::string_view kOpenDescription =
    R"~(Open an app, a file, a folder or a web address and wait until its window is up -- instead of a shell
    command and a sleep. target: an app name as in the Start menu ("Telegram", "Paint", "chrome"), a path
    ("C:\\...\\report.pdf", a folder) or a URL. reveal=true with a path: open the folder that contains it
    with the item selected, and (show=true) highlight it for the user -- the whole "where is file X" in one
    call. background=true: the user keeps working -- the window is put behind their windows at once (focus
    stays with them) and you act on it by id / query as usual. app: ONLY when the user names the program ("open
    it in Paint") -- otherwise leave it out: files open in the program the user chose in their system. Returns
    the new window and its map.)~";

const std::string_view kDoDescription =
    R"~(Run several actions in ONE call, in order -- the fastest way to do anything that takes more than one
    step (every turn of yours costs the user seconds). Each step is {action: args}; args is an object of that
    tool's arguments, or a plain value for the main one:
      {"open": "Paint"}  {"click": "Овал"}  {"click": "13.7"}  {"type_text": {"query": "Поиск", "text": "кот",
      "enter": true}}  {"press": "ctrl+s"}  {"wait": "Сохранено"}  {"drag": {"x1": 10, "y1": 10, "x2": 90,
      "y2": 90}}  {"scroll": {"query": "Список", "amount": -5}}  {"highlight": "chrome.exe"}
      {"activate_window": "Telegram"}  {"ui_action": {"query": "Флажок", "action": "toggle"}}
      {"menu": "File > Save As..."}
    Actions: open, click, menu, type_text, press, scroll, drag, move_mouse, ui_action, highlight, clear_highlight,
    wait, activate_window, notify_user, show_answer. By-text targets (click "Овал") wait for the element to
    appear, so no waits are needed between steps. Stops at the first failing step (stop_on_error) and says which
    steps ran. With observe=false, skip the batch's screen diff when checking an explicit result separately.
    Each step keeps its own observation setting.)~";

const std::string_view kSaveRecipeDescription =
    R"~(Save a step list that just worked in an app (default: the one in front) as a named recipe, so the next
    time you or any other agent do the same task with recipe(name) in ONE call, without exploring again.
    Save one after finishing a multi-step task the user may want again (a setting, an export, a routine).
    steps: `do` steps, written to survive a new session: by visible text ({"click": "Сохранить"}), menu paths
    ({"menu": "Settings > Preferences..."}), type_text with query, press, wait -- never element ids (2.4)
    and avoid x,y. Pick text that is unique on that screen: where two elements share it ("Dark Mode" page and
    "Dark mode" option) the step may hit either. about: one line, what it does. Same name replaces; no steps
    deletes it. draft=true: save the draft talvoro offered when you reported the task done (the steps you
    took, already written for replay) -- then only name and about are needed.)~";

const std::string_view kRecipeDescription =
    R"~(Run a saved recipe (see the list in app_notes) for an app (default: the one in front) in one call, like
    `do` with its steps. If a step fails the app has probably changed: finish the task by hand, then
    save_recipe again with the fixed steps.)~";

const std::string_view kAppNotesDescription =
    R"~(Saved notes for an app (default: the foreground one), mostly a game's controls: key -> action and
    how to open its menus. Read them before acting in a game; empty -> learn the controls and save them.)~";

const std::string_view kSaveAppNotesDescription =
    R"~(Save notes for an app (default: the foreground one) so later sessions and other agents skip
    re-learning it: a short cheat sheet of a game's controls (key -> action), how to open inventory /
    map / character sheet, quirks you found. Replaces the notes unless append=true. Max ~6000 chars.)~";

const std::string_view kLabelIconsDescription =
    R"~(Name a game's (or any pixel-read window's) icons so later maps show the names: labels = {"13.v123":
    "Healing Potion", "13.v124": "Dash", ...} with the pixel ids (N.v*) from the current map. Look at them once with
    screenshot(region=..., annotate=true) and name what you can tell; talvoro remembers each icon's picture
    for the app (default: the one in front) and recognises it again in any later session, wherever the icon
    moves. An empty name forgets that icon.)~";

const std::string_view kHighlightDescription =
    R"~(SHOW the user where something is (does not click). Draws a glowing frame with an optional short
    label around an element ('2.4', or several: '2.4,2.7'), a region 'l,t,r,b' or a point x,y, then moves
    the mouse onto it and wiggles it briefly. The highlight disappears by itself as soon as the user moves
    the mouse (or after `timeout` s). Use when the user asks you to find/point out something on screen.
    query: find it by its visible name/text yourself, in this one call, no `screen` first (e.g.
    query="chrome.exe" right after opening the folder); waits up to `wait` s for it to appear. The best match
    is highlighted, other matches are listed so you can pick one by id.)~";

const std::string_view kClearHighlightDescription =
    R"~(Remove the highlight drawn by `highlight` (it also vanishes on its own when the user moves the mouse).)~";

const std::string_view kNotifyUserDescription =
    R"~(Tell the user, who may not be watching your chat, that you need them or that you are done.
    kind="ask": you wait for their answer / confirmation (say what in a few words: "Удалить 3 файла?").
    The indicator on screen pulses and Windows shows a notification.
    kind="done": you finished; message = one-line result. Call it as the last step of a turn.
    Either stays on screen until the user switches to your chat, hovers over it, or you act again.)~";

const std::string_view kShowAnswerDescription =
    R"~(Show your answer to the user in a panel at the right edge of the screen, over whatever is in front
    (games included), so they read it without switching to your chat. text: plain text or light Markdown
    (# headings, "-" lists, ``` code). images: up to 8 pictures -- local file paths, http(s) image URLs, or a
    piece of the screen ('2.4' element id, 'l,t,r,b' region, 'screen'). The user scrolls the panel and opens
    pictures large by holding Right Alt and using the mouse; a new answer replaces the old one.
    Call with empty text and no images to remove the panel.)~";

}  // namespace talvoro::tools
