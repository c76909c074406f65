#include "os/sim/desktop.h"

#include <algorithm>

#include "os/sim/input_journal.h"

namespace talvoro::os::sim {

namespace {
bool is_topmost(const SimWindow& w) {
  return (w.ex_style & ex_style::kTopmost) != 0;
}
bool is_top_level(const SimWindow& w) {
  return !w.parent;
}
}  // namespace

SimDesktop& desktop() {
  static SimDesktop& d = *new SimDesktop;
  return d;
}

void SimDesktop::load(SimScene scene) {
  replace_scene(std::move(scene));
  reset_input();
}

void SimDesktop::replace_scene(SimScene scene) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [](const SimWindow& w) { return !w.own; });
  processes_.clear();
  next_handle_ = 0x20004;
  for (const SimWindow& w : scene.windows) next_handle_ = std::max(next_handle_, w.handle.value + 4);
  for (SimWindow& w : scene.windows) {
    if (!w.handle) {
      w.handle = WindowHandle{next_handle_};
      next_handle_ += 4;
    }
    windows_.push_back(std::move(w));
  }
  // The program's own windows keep their handles, which come from a range of their own.
  std::vector<WindowHandle> own;
  for (const SimWindow& w : windows_)
    if (w.own) own.push_back(w.handle);
  std::erase_if(windows_, [&](const SimWindow& w) {
    return !w.own && std::find(own.begin(), own.end(), w.handle) != own.end();
  });
  for (SimProcess& p : scene.processes) processes_[p.pid] = std::move(p);
  screen_ = scene.screen;
  cursor_ = scene.cursor;
  foreground_ = scene.foreground;
  policy_ = scene.foreground_policy;
  attach_fails_ = scene.attach_thread_input_fails;
  input_since_foreground_change_ = false;
  attached_.clear();
  inputs_.clear();
  set_window_pos_calls_.clear();
  show_window_calls_.clear();
  redraw_calls_.clear();
  set_foreground_calls_ = 0;
}

WindowHandle SimDesktop::add_window(SimWindow w) {
  std::lock_guard lock(mutex_);
  if (!w.handle || find(w.handle)) {
    while (find(WindowHandle{next_handle_})) next_handle_ += 4;
    w.handle = WindowHandle{next_handle_};
  }
  next_handle_ = std::max(next_handle_, w.handle.value + 4);
  WindowHandle h = w.handle;
  Index at = windows_.size();
  if (auto parent = index_of(w.parent)) {
    at = *parent + 1;
    while (at < windows_.size() && is_descendant(windows_[at].handle, w.parent)) ++at;
  }
  windows_.insert(windows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(w));
  return h;
}

WindowHandle SimDesktop::add_top_window(SimWindow w) {
  std::lock_guard lock(mutex_);
  w.parent = WindowHandle{};
  if (w.own) {
    w.handle = WindowHandle{next_own_handle_};
    next_own_handle_ += 4;
  } else if (!w.handle || find(w.handle)) {
    while (find(WindowHandle{next_handle_})) next_handle_ += 4;
    w.handle = WindowHandle{next_handle_};
    next_handle_ = std::max(next_handle_, w.handle.value + 4);
  }
  Index at = 0;
  if (!is_topmost(w)) {
    while (at < windows_.size() && (!is_top_level(windows_[at]) || is_topmost(windows_[at]))) ++at;
  }
  WindowHandle h = w.handle;
  windows_.insert(windows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(w));
  return h;
}

void SimDesktop::add_process(SimProcess p) {
  std::lock_guard lock(mutex_);
  processes_[p.pid] = std::move(p);
}

bool SimDesktop::remove_window(WindowHandle h) {
  std::lock_guard lock(mutex_);
  if (!find(h)) return false;
  std::vector<WindowHandle> gone;
  for (const SimWindow& w : windows_) {
    if (w.handle == h || is_descendant(w.handle, h)) gone.push_back(w.handle);
  }
  std::erase_if(windows_,
                [&](const SimWindow& w) { return std::ranges::find(gone, w.handle) != gone.end(); });
  if (std::ranges::find(gone, foreground_) != gone.end()) foreground_ = WindowHandle{};
  return true;
}

bool SimDesktop::remove_process(ProcessId pid) {
  std::lock_guard lock(mutex_);
  return processes_.erase(pid) > 0;
}

bool SimDesktop::has_process(ProcessId pid) const {
  std::lock_guard lock(mutex_);
  auto it = processes_.find(pid);
  return it != processes_.end() && !it->second.open_fails;
}

std::optional<SimWindow> SimDesktop::window(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  if (const SimWindow* w = find(h)) return *w;
  return std::nullopt;
}

WindowHandle SimDesktop::find_window(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (const SimWindow& w : windows_) {
    if (w.id == id) return w.handle;
  }
  return WindowHandle{};
}

bool SimDesktop::with_window(WindowHandle h, const std::function<void(SimWindow&)>& f) {
  std::lock_guard lock(mutex_);
  SimWindow* w = find(h);
  if (!w) return false;
  f(*w);
  return true;
}

std::vector<WindowHandle> SimDesktop::z_order() const {
  return enum_windows();
}

void SimDesktop::set_foreground(WindowHandle h) {
  std::lock_guard lock(mutex_);
  foreground_ = h;
}

void SimDesktop::set_foreground_policy(ForegroundPolicy p) {
  std::lock_guard lock(mutex_);
  policy_ = p;
}

void SimDesktop::set_attach_thread_input_fails(bool fails) {
  std::lock_guard lock(mutex_);
  attach_fails_ = fails;
}

void SimDesktop::set_screen(const SimScreen& s) {
  std::lock_guard lock(mutex_);
  screen_ = s;
}

SimScreen SimDesktop::screen() const {
  std::lock_guard lock(mutex_);
  return screen_;
}

void SimDesktop::set_cursor(Point p) {
  std::lock_guard lock(mutex_);
  cursor_ = p;
}

std::vector<Input> SimDesktop::sent_inputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

std::vector<SetWindowPosCall> SimDesktop::set_window_pos_calls() const {
  std::lock_guard lock(mutex_);
  return set_window_pos_calls_;
}

std::vector<ShowWindowCall> SimDesktop::show_window_calls() const {
  std::lock_guard lock(mutex_);
  return show_window_calls_;
}

std::vector<RedrawCall> SimDesktop::redraw_calls() const {
  std::lock_guard lock(mutex_);
  return redraw_calls_;
}

int SimDesktop::set_foreground_calls() const {
  std::lock_guard lock(mutex_);
  return set_foreground_calls_;
}

void SimDesktop::clear_records() {
  std::lock_guard lock(mutex_);
  inputs_.clear();
  set_window_pos_calls_.clear();
  show_window_calls_.clear();
  redraw_calls_.clear();
  set_foreground_calls_ = 0;
}

std::vector<WindowHandle> SimDesktop::enum_windows() const {
  std::lock_guard lock(mutex_);
  std::vector<WindowHandle> out;
  for (const SimWindow& w : windows_) {
    if (is_top_level(w)) out.push_back(w.handle);
  }
  return out;
}

std::vector<WindowHandle> SimDesktop::enum_child_windows(WindowHandle parent) const {
  std::lock_guard lock(mutex_);
  std::vector<WindowHandle> out;
  if (!find(parent)) return out;
  // Children follow their parent's subtree in windows_, so this is a pre-order walk.
  for (const SimWindow& w : windows_) {
    if (is_descendant(w.handle, parent)) out.push_back(w.handle);
  }
  return out;
}

bool SimDesktop::is_window(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  return find(h) != nullptr;
}

WindowHandle SimDesktop::window_from_point(Point p) const {
  std::lock_guard lock(mutex_);
  auto hit = [&](const SimWindow& w) {
    bool click_through = (w.ex_style & ex_style::kTransparent) && (w.ex_style & ex_style::kLayered);
    return w.visible && !w.minimized && w.cloaked == 0 && !click_through && w.rect.contains(p);
  };
  WindowHandle found;
  for (const SimWindow& w : windows_) {
    if (is_top_level(w) && hit(w)) {
      found = w.handle;
      break;
    }
  }
  // Descend into the topmost child under the point, as long as there is one.
  for (bool deeper = static_cast<bool>(found); deeper;) {
    deeper = false;
    for (const SimWindow& w : windows_) {
      if (w.parent == found && hit(w)) {
        found = w.handle;
        deeper = true;
        break;
      }
    }
  }
  return found;
}

WindowHandle SimDesktop::ancestor(WindowHandle h, AncestorKind kind) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w) return WindowHandle{};
  switch (kind) {
    case AncestorKind::Parent:
      return w->parent ? w->parent : kSimDesktopWindow;
    case AncestorKind::Root:
      return root_of(h);
    case AncestorKind::RootOwner: {
      WindowHandle r = root_of(h);
      // Follow the owners; a cycle in a hand-made scene must not hang the walk.
      for (std::size_t steps = 0; steps < windows_.size(); ++steps) {
        const SimWindow* rw = find(r);
        if (!rw || !rw->owner || !find(rw->owner)) break;
        r = root_of(rw->owner);
      }
      return r;
    }
  }
  return WindowHandle{};
}

std::u16string SimDesktop::internal_window_text(WindowHandle h, std::size_t max_units) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w || max_units == 0) return {};
  return w->title.substr(0, max_units - 1);
}

std::u16string SimDesktop::class_name(WindowHandle h, std::size_t max_units) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w || w->class_fails || max_units == 0) return {};
  return w->class_name.substr(0, max_units - 1);
}

ThreadProcess SimDesktop::window_thread_process_id(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w) return {};
  return {thread_of(*w), w->pid};
}

bool SimDesktop::is_window_visible(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  for (const SimWindow* w = find(h); w; w = find(w->parent)) {
    if (!w->visible) return false;
    if (!w->parent) return true;
  }
  return false;
}

bool SimDesktop::is_iconic(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  return w && w->minimized;
}

std::optional<Rect> SimDesktop::window_rect(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w || w->rect_fails) return std::nullopt;
  return shown_rect(*w);
}

std::optional<Rect> SimDesktop::client_rect(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w || w->client_fails) return std::nullopt;
  if (w->minimized) return Rect{};
  Rect c = w->client.value_or(w->rect);
  return Rect{0, 0, c.width(), c.height()};
}

std::optional<Point> SimDesktop::client_to_screen(WindowHandle h, Point p) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w) return std::nullopt;
  Rect c = w->minimized ? kMinimizedRect : w->client.value_or(w->rect);
  return Point{c.left + p.x, c.top + p.y};
}

std::optional<Rect> SimDesktop::dwm_extended_frame_bounds(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w || w->dwm_fails) return std::nullopt;
  if (w->minimized && is_top_level(*w)) return kMinimizedRect;
  return w->frame.value_or(w->rect);
}

std::optional<std::uint32_t> SimDesktop::dwm_cloaked(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w || w->dwm_fails) return std::nullopt;
  return w->cloaked;
}

std::int64_t SimDesktop::window_ex_style(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  return w ? w->ex_style : 0;
}

std::int64_t SimDesktop::set_window_ex_style(WindowHandle h, std::int64_t s) {
  std::lock_guard lock(mutex_);
  SimWindow* w = find(h);
  if (!w) return 0;
  std::int64_t old = w->ex_style;
  w->ex_style = s;
  // A window that stops being layered forgets its attributes, as on Windows.
  if (!(s & ex_style::kLayered)) w->layered.reset();
  return old;
}

std::optional<LayeredAttributes> SimDesktop::layered_window_attributes(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w || w->layered_query_fails || !(w->ex_style & ex_style::kLayered)) return std::nullopt;
  return w->layered;
}

bool SimDesktop::set_layered_window_attributes(WindowHandle h, const LayeredAttributes& a) {
  std::lock_guard lock(mutex_);
  SimWindow* w = find(h);
  if (!w || !(w->ex_style & ex_style::kLayered)) return false;
  w->layered = a;
  return true;
}

bool SimDesktop::redraw_window(WindowHandle h, std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  redraw_calls_.push_back({h, flags});
  return find(h) != nullptr;
}

bool SimDesktop::show_window(WindowHandle h, ShowCommand cmd) {
  std::lock_guard lock(mutex_);
  show_window_calls_.push_back({h, cmd});
  SimWindow* w = find(h);
  if (!w) return false;
  bool was_visible = w->visible;
  switch (cmd) {
    case ShowCommand::Hide:
      w->visible = false;
      break;
    case ShowCommand::Minimize:
    case ShowCommand::ShowMinNoActive:
      w->visible = true;
      w->minimized = true;
      break;
    case ShowCommand::ShowNormal:
    case ShowCommand::Restore:
    case ShowCommand::ShowNoActivate:
      w->visible = true;
      w->minimized = false;
      break;
    case ShowCommand::Show:
      w->visible = true;
      break;
  }
  if (w->visible && !was_visible) w->rect_when_shown = w->rect;
  return was_visible;
}

bool SimDesktop::set_window_pos(WindowHandle h, WindowHandle insert_after, std::int32_t x, std::int32_t y,
                                std::int32_t cx, std::int32_t cy, std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  set_window_pos_calls_.push_back({h, insert_after, x, y, cx, cy, flags});
  SimWindow* w = find(h);
  if (!w) return false;
  if (!(flags & swp::kNoMove)) {
    std::int32_t dx = x - w->rect.left, dy = y - w->rect.top;
    auto shift = [&](Rect& r) { r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; };
    shift(w->rect);
    if (w->frame) shift(*w->frame);
    if (w->client) shift(*w->client);
  }
  if (!(flags & swp::kNoSize)) {
    std::int32_t dw = cx - w->rect.width(), dh = cy - w->rect.height();
    w->rect.right += dw, w->rect.bottom += dh;
    if (w->frame) w->frame->right += dw, w->frame->bottom += dh;
    if (w->client) w->client->right += dw, w->client->bottom += dh;
  }
  if (flags & swp::kShowWindow) w->visible = true;
  if (flags & swp::kHideWindow) w->visible = false;
  if (!(flags & swp::kNoZOrder)) move_in_z_order(h, insert_after);
  return true;
}

bool SimDesktop::bring_window_to_top(WindowHandle h) {
  std::lock_guard lock(mutex_);
  if (!find(h)) return false;
  move_in_z_order(h, kHwndTop);
  return true;
}

WindowHandle SimDesktop::foreground_window() const {
  std::lock_guard lock(mutex_);
  return foreground_;
}

bool SimDesktop::set_foreground_window(WindowHandle h) {
  ThreadId caller = os::current_thread_id();
  std::lock_guard lock(mutex_);
  ++set_foreground_calls_;
  if (!find(h)) return false;
  bool granted = false;
  switch (policy_) {
    case ForegroundPolicy::Grant:
      granted = true;
      break;
    case ForegroundPolicy::Refuse:
      return false;
    case ForegroundPolicy::NeedsInput:
      granted = input_since_foreground_change_;
      break;
    case ForegroundPolicy::NeedsAttach: {
      const SimWindow* fg = find(foreground_);
      granted = !fg || std::ranges::find(attached_, std::pair{caller, thread_of(*fg)}) != attached_.end();
      break;
    }
    case ForegroundPolicy::PretendGrant:
      return true;
  }
  if (granted) change_foreground(h);
  return granted;
}

bool SimDesktop::attach_thread_input(ThreadId from, ThreadId to, bool attach) {
  std::lock_guard lock(mutex_);
  if (attach_fails_ || from == 0 || to == 0 || from == to) return false;
  std::pair key{from, to};
  auto it = std::ranges::find(attached_, key);
  if (attach) {
    if (it == attached_.end()) attached_.push_back(key);
    return true;
  }
  if (it == attached_.end()) return false;
  attached_.erase(it);
  return true;
}

std::optional<ThreadId> SimDesktop::attached_to(ThreadId thread) const {
  std::lock_guard lock(mutex_);
  for (const auto& [from, to] : attached_) {
    if (from == thread) return to;
    if (to == thread) return from;
  }
  return std::nullopt;
}

std::optional<std::u16string> SimDesktop::process_image_path(ProcessId pid, std::size_t max_units) const {
  std::lock_guard lock(mutex_);
  auto it = processes_.find(pid);
  if (it == processes_.end() || it->second.open_fails || it->second.query_fails) return std::nullopt;
  // The buffer holds the terminating zero too; a longer path fails as on Windows.
  if (it->second.image_path.size() >= max_units) return std::nullopt;
  return it->second.image_path;
}

std::int32_t SimDesktop::system_metric(SystemMetric m) const {
  std::lock_guard lock(mutex_);
  switch (m) {
    case SystemMetric::CxScreen:
      return screen_.width;
    case SystemMetric::CyScreen:
      return screen_.height;
    case SystemMetric::XVirtualScreen:
      return screen_.virtual_rect.left;
    case SystemMetric::YVirtualScreen:
      return screen_.virtual_rect.top;
    case SystemMetric::CxVirtualScreen:
      return screen_.virtual_rect.width();
    case SystemMetric::CyVirtualScreen:
      return screen_.virtual_rect.height();
  }
  return 0;
}

std::uint32_t SimDesktop::dpi_for_window(WindowHandle h) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w) return 0;
  return w->dpi ? w->dpi : screen_.dpi;
}

Point SimDesktop::cursor_pos() const {
  std::lock_guard lock(mutex_);
  return cursor_;
}

std::uint32_t SimDesktop::send_input(std::span<const Input> inputs) {
  std::lock_guard lock(mutex_);
  const Rect& v = screen_.virtual_rect;
  for (const Input& in : inputs) {
    inputs_.push_back(in);
    if (const auto* m = std::get_if<MouseInput>(&in); m && (m->flags & mouse_flag::kMove)) {
      if (m->flags & mouse_flag::kAbsolute) {
        // Absolute moves are normalised to 0..65535 over the primary screen.
        cursor_ = {static_cast<std::int32_t>(std::int64_t{m->dx} * screen_.width / 65536),
                   static_cast<std::int32_t>(std::int64_t{m->dy} * screen_.height / 65536)};
      } else {
        cursor_ = {cursor_.x + m->dx, cursor_.y + m->dy};
      }
      cursor_.x = std::clamp(cursor_.x, v.left, std::max(v.left, v.right - 1));
      cursor_.y = std::clamp(cursor_.y, v.top, std::max(v.top, v.bottom - 1));
    }
  }
  input_since_foreground_change_ = true;
  return static_cast<std::uint32_t>(inputs.size());
}

std::optional<SimDesktop::Index> SimDesktop::index_of(WindowHandle h) const {
  if (!h) return std::nullopt;
  for (Index i = 0; i < windows_.size(); ++i) {
    if (windows_[i].handle == h) return i;
  }
  return std::nullopt;
}

const SimWindow* SimDesktop::find(WindowHandle h) const {
  auto i = index_of(h);
  return i ? &windows_[*i] : nullptr;
}

SimWindow* SimDesktop::find(WindowHandle h) {
  auto i = index_of(h);
  return i ? &windows_[*i] : nullptr;
}

Rect SimDesktop::shown_rect(const SimWindow& w) const {
  return w.minimized && is_top_level(w) ? kMinimizedRect : w.rect;
}

ThreadId SimDesktop::thread_of(const SimWindow& w) const {
  return w.thread_id ? w.thread_id : w.pid * 4 + 4;
}

WindowHandle SimDesktop::root_of(WindowHandle h) const {
  const SimWindow* w = find(h);
  for (std::size_t steps = 0; w && w->parent && steps < windows_.size(); ++steps) {
    const SimWindow* p = find(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->handle : WindowHandle{};
}

bool SimDesktop::is_descendant(WindowHandle h, WindowHandle ancestor) const {
  const SimWindow* w = find(h);
  for (std::size_t steps = 0; w && w->parent && steps < windows_.size(); ++steps) {
    if (w->parent == ancestor) return true;
    w = find(w->parent);
  }
  return false;
}

void SimDesktop::move_in_z_order(WindowHandle h, WindowHandle insert_after) {
  auto from = index_of(h);
  if (!from || !is_top_level(windows_[*from])) return;  // sibling order of children is not modelled
  if (insert_after == h) return;
  SimWindow w = std::move(windows_[*from]);
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(*from));
  auto first_plain = [&] {
    Index i = 0;
    while (i < windows_.size() && (!is_top_level(windows_[i]) || is_topmost(windows_[i]))) ++i;
    return i;
  };
  Index at = 0;
  if (insert_after == kHwndTopmost) {
    w.ex_style |= ex_style::kTopmost;
    at = 0;
  } else if (insert_after == kHwndBottom) {
    w.ex_style &= ~ex_style::kTopmost;
    at = windows_.size();
  } else if (insert_after == kHwndNoTopmost) {
    w.ex_style &= ~ex_style::kTopmost;
    at = first_plain();
  } else if (insert_after == kHwndTop) {
    at = is_topmost(w) ? 0 : first_plain();
  } else if (auto after = index_of(insert_after)) {
    at = *after + 1;
  } else {
    at = std::min(*from, windows_.size());
  }
  windows_.insert(windows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(w));
}

void SimDesktop::change_foreground(WindowHandle h) {
  foreground_ = root_of(h);
  input_since_foreground_change_ = false;
  move_in_z_order(foreground_, kHwndTop);
}

}  // namespace talvoro::os::sim
