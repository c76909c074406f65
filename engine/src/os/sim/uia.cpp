#include "os/uia.h"
#include "base/role_words.h"
#include "base/utf.h"
#include "os/sim/desktop.h"
#include "os/sim/uia_tree.h"

namespace talvoro::os::sim {

std::mutex& element_state_lock() {
  static std::mutex& m = *new std::mutex;
  return m;
}

SimElementPtr add_child(const SimElementPtr& parent, SimElementPtr child) {
  // The capture reads the trees while tests build them.
  std::lock_guard state(element_state_lock());
  child->parent = parent.get();
  parent->children.push_back(child);
  return child;
}

SimElementPtr make_element(std::int32_t control_type, std::string name, uia::Rect rect) {
  auto e = std::make_shared<SimElement>();
  e->control_type = control_type;
  e->name = std::move(name);
  e->rect = rect;
  return e;
}

void set_element_tree(WindowHandle window, SimElementPtr root) {
  desktop().with_window(window, [&](SimWindow& w) { w.elements = std::move(root); });
}

SimElementPtr element_tree(WindowHandle window) {
  SimElementPtr tree;
  nlohmann::json scene;
  Rect rect;
  std::u16string title;
  if (!desktop().with_window(window, [&](SimWindow& w) {
        tree = w.elements;
        // Copied only to build the tree: the capture asks for it at every pass.
        if (!tree) scene = w.scene;
        rect = w.rect;
        title = w.title;
      }))
    return nullptr;
  if (tree || !scene.contains("elements")) return tree;
  tree = make_element(50032, utf16_to_utf8(title), rect);
  for (const auto& child : scene["elements"]) add_child(tree, element_from_json(child));
  desktop().with_window(window, [&](SimWindow& w) {
    if (!w.elements) w.elements = tree;
    tree = w.elements;
  });
  return tree;
}

void clear_element_trees() {
  for (WindowHandle h : desktop().z_order())
    desktop().with_window(h, [](SimWindow& w) { w.elements.reset(); });
}

SimElementPtr element_from_json(const nlohmann::json& j) {
  static const talvoro::uia::RoleWords& words = *new talvoro::uia::RoleWords(talvoro::uia::uia_role_words());
  auto e = std::make_shared<SimElement>();
  if (auto t = j.find("type"); t != j.end()) {
    if (t->is_number_integer()) {
      e->control_type = t->get<std::int32_t>();
    } else {
      std::string word = t->get<std::string>();
      for (const auto& [id, w] : words)
        if (w == word) e->control_type = id;
    }
  }
  e->name = j.value("name", std::string());
  e->class_name = j.value("class", std::string());
  if (auto r = j.find("rect"); r != j.end() && r->is_array() && r->size() == 4)
    e->rect = Rect{(*r)[0].get<std::int32_t>(), (*r)[1].get<std::int32_t>(), (*r)[2].get<std::int32_t>(),
                   (*r)[3].get<std::int32_t>()};
  if (auto v = j.find("value"); v != j.end()) {
    e->value_pattern = true;
    e->value = v->get<std::string>();
  }
  if (auto id = j.find("runtime_id"); id != j.end()) e->runtime_id = id->get<std::vector<std::int32_t>>();
  e->has_focus = j.value("focus", false);
  e->focusable = j.value("focusable", false);
  e->enabled = j.value("enabled", true);
  e->password = j.value("password", false);
  e->offscreen = j.value("offscreen", false);
  e->scroll_item_pattern = j.value("scroll_item", false);
  if (auto d = j.find("document"); d != j.end()) e->document = d->get<std::string>();
  e->main_landmark = j.value("landmark", std::string()) == "main";
  if (auto r = j.find("range_text"); r != j.end()) e->range_text = r->get<std::string>();
  e->search_fails = j.value("search_fails", false);
  e->invoke_pattern = j.value("invoke", false);
  if (j.contains("toggle")) e->toggle_state = j["toggle"].get<std::int32_t>();
  if (j.contains("expand")) e->expand_state = j["expand"].get<std::int32_t>();
  if (j.contains("selected")) e->selected = j["selected"].get<bool>();
  if (j.contains("legacy_state") || j.contains("default_action") || j.contains("legacy_value")) {
    e->legacy_pattern = true;
    e->legacy_state = j.value("legacy_state", 0);
    e->legacy_value = j.value("legacy_value", std::string());
    e->legacy_default_action = j.value("default_action", std::string());
  }
  e->only_uncovered = j.value("only_uncovered", false);
  e->stays_awake = j.value("stays_awake", false);
  e->popup_from_try = j.value("popup_from_try", 1);
  if (auto opens = j.find("opens"); opens != j.end()) {
    // Invoking shows a hidden window of the scene in front, as a button opening a dialog does.
    e->invoke_pattern = true;
    e->on_invoke = [id = opens->get<std::string>()] {
      WindowHandle dialog = desktop().find_window(id);
      if (!dialog) return;
      desktop().with_window(dialog, [](SimWindow& w) { w.visible = true; });
      desktop().set_window_pos(dialog, kHwndTop, 0, 0, 0, 0, swp::kNoMove | swp::kNoSize);
      desktop().set_foreground(dialog);
    };
  }
  if (auto closes = j.find("closes"); closes != j.end()) {
    // Invoking hides a window of the scene (its dialog's OK or Cancel) and gives the front to the
    // window that owns it.
    e->invoke_pattern = true;
    e->on_invoke = [id = closes->get<std::string>()] {
      WindowHandle dialog = desktop().find_window(id);
      if (!dialog) return;
      WindowHandle owner;
      desktop().with_window(dialog, [&](SimWindow& w) {
        w.visible = false;
        owner = w.owner;
      });
      if (owner) desktop().set_foreground(owner);
    };
  }
  if (auto c = j.find("children"); c != j.end())
    for (const auto& child : *c) add_child(e, element_from_json(child));
  if (auto p = j.find("popup"); p != j.end())
    for (const auto& item : *p) {
      auto pe = element_from_json(item);
      pe->parent = e.get();
      e->popup.push_back(pe);
    }
  return e;
}

bool window_uncovered(WindowHandle window) {
  auto target = desktop().window(window);
  if (!target) return false;
  for (WindowHandle h : desktop().z_order()) {
    if (h == window) return true;
    auto w = desktop().window(h);
    if (!w || !w->visible || w->minimized || w->cloaked) continue;
    const Rect& a = w->rect;
    const Rect& b = target->rect;
    if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) return false;
  }
  return true;
}

AutomationBehaviour& automation_behaviour() {
  static AutomationBehaviour& b = *new AutomationBehaviour;
  return b;
}

AutomationRecord& automation_record() {
  static AutomationRecord& r = *new AutomationRecord;
  return r;
}

}  // namespace talvoro::os::sim

namespace talvoro::os::uia {

namespace {

using sim::SimElement;
using sim::SimElementPtr;

// The first `limit` characters (code points) of a text, as GetText cuts it.
std::string first_characters(const std::string& text, std::int32_t limit) {
  std::size_t pos = 0;
  for (std::int32_t n = 0; n < limit && pos < text.size(); ++n) next_code_point(text, pos);
  return text.substr(0, pos);
}

class SimCondition final : public Condition {
 public:
  SimCondition(std::string name, bool substring) : name(std::move(name)), substring(substring) {}
  SimCondition() : main_landmark(true) {}
  std::string name;
  bool substring = false;  // the name contains it, ASCII case ignored; else a list item of exactly it
  bool main_landmark = false;

  bool matches(const SimElement& e) const {
    if (main_landmark) return e.main_landmark;
    if (!substring) return e.control_type == kListItemType && e.name == name;
    auto lower = [](std::string t) {
      for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return t;
    };
    return lower(e.name).find(lower(name)) != std::string::npos;
  }
};

class SimUiaElement final : public Element {
 public:
  SimUiaElement(SimElementPtr node, WindowHandle window) : node_(std::move(node)), window_(window) {}

  SimElement& node() { return *node_; }

  CachedProperties cached_properties() override {
    assert_uia_thread("cached_properties");
    SimElement& e = *node_;
    std::lock_guard state(sim::element_state_lock());
    CachedProperties p;
    auto readable = [&](int id) { return !e.unreadable.count(id); };
    if (readable(30000) && !e.runtime_id.empty()) p.runtime_id = e.runtime_id;
    if (readable(30001)) p.bounding_rectangle = e.rect;
    if (readable(30003)) p.control_type = e.control_type;
    if (readable(30005)) p.name = e.name;
    if (readable(30008)) p.has_keyboard_focus = e.has_focus;
    if (readable(30009)) p.is_keyboard_focusable = e.focusable;
    if (readable(30010)) p.is_enabled = e.enabled;
    if (readable(30012)) p.class_name = e.class_name;
    if (readable(30019)) p.is_password = e.password;
    if (readable(30031)) p.is_invoke_pattern_available = e.invoke_pattern;
    if (readable(30043)) p.is_value_pattern_available = e.value_pattern;
    if (readable(30045) && e.value_pattern) p.value_value = e.value;
    if (readable(30070) && e.expand_state) p.expand_collapse_state = *e.expand_state;
    if (readable(30079) && e.selected) p.selection_item_is_selected = *e.selected;
    if (readable(30086) && e.toggle_state) p.toggle_state = *e.toggle_state;
    if (readable(30028)) p.is_expand_collapse_pattern_available = e.expand_state.has_value();
    if (readable(30036)) p.is_selection_item_pattern_available = e.selected.has_value();
    if (readable(30041)) p.is_toggle_pattern_available = e.toggle_state.has_value();
    if (readable(30096) && e.legacy_pattern) p.legacy_state = e.legacy_state;
    return p;
  }

  std::optional<std::vector<ElementRef>> cached_children() override {
    assert_uia_thread("cached_children");
    if (node_->children_unreadable) return std::nullopt;
    std::vector<ElementRef> out;
    add_filtered_children(*node_, out);
    return out;
  }

  std::optional<std::string> current_value() override {
    assert_uia_thread("current_value");
    std::lock_guard state(sim::element_state_lock());
    if (node_->dead || node_->unreadable.count(30045) || !node_->value_pattern) return std::nullopt;
    return node_->value;
  }

  std::optional<std::string> current_legacy_value() override {
    assert_uia_thread("current_legacy_value");
    if (node_->dead || node_->unreadable.count(30093) || !node_->legacy_pattern) return std::nullopt;
    return node_->legacy_value;
  }

  std::optional<WindowHandle> native_window() override {
    assert_uia_thread("native_window");
    if (node_->dead) return std::nullopt;
    return node_->native_window;
  }

  bool offers(Pattern pattern) override {
    assert_uia_thread("offers");
    SimElement& e = *node_;
    if (e.dead) return false;
    switch (pattern) {
      case Pattern::Invoke:
        return e.invoke_pattern;
      case Pattern::Value:
        return e.value_pattern;
      case Pattern::ExpandCollapse:
        return e.expand_state.has_value();
      case Pattern::SelectionItem:
        return e.selected.has_value();
      case Pattern::Toggle:
        return e.toggle_state.has_value();
      case Pattern::LegacyIAccessible:
        return e.legacy_pattern;
    }
    return false;
  }

  std::optional<ComStatus> invoke() override {
    assert_uia_thread("invoke");
    if (!offers(Pattern::Invoke)) return std::nullopt;
    if (auto f = failure("invoke")) return f;
    ++node_->invokes;
    if (node_->on_invoke) node_->on_invoke();
    return ComStatus{};
  }

  std::optional<ComStatus> select() override {
    assert_uia_thread("select");
    if (!offers(Pattern::SelectionItem)) return std::nullopt;
    if (auto f = failure("select")) return f;
    std::lock_guard state(sim::element_state_lock());  // the capture draws the selection
    ++node_->selects;
    if (SimElement* parent = node_->parent) {
      auto clear = [&](std::vector<SimElementPtr>& list) {
        for (auto& sibling : list)
          if (sibling.get() != node_.get() && sibling->selected) sibling->selected = false;
      };
      clear(parent->children);
      clear(parent->popup);
    }
    node_->selected = true;
    return ComStatus{};
  }

  std::optional<ComStatus> toggle() override {
    assert_uia_thread("toggle");
    if (!offers(Pattern::Toggle)) return std::nullopt;
    if (auto f = failure("toggle")) return f;
    std::lock_guard state(sim::element_state_lock());
    node_->toggle_state = (*node_->toggle_state + 1) % std::max(2, node_->toggle_states);
    return ComStatus{};
  }

  std::optional<ComStatus> expand_collapse(bool expand) override {
    assert_uia_thread("expand_collapse");
    if (!offers(Pattern::ExpandCollapse)) return std::nullopt;
    if (auto f = failure(expand ? "expand" : "collapse")) return f;
    if (*node_->expand_state == 3) return ComStatus{std::int32_t(0x80131509u), "Operation is not valid"};
    std::lock_guard state(sim::element_state_lock());
    node_->expand_state = expand ? 1 : 0;
    if (expand) node_->searches_since_expand = 0;
    return ComStatus{};
  }

  std::optional<ComStatus> set_value(std::string_view text) override {
    assert_uia_thread("set_value");
    if (!offers(Pattern::Value)) return std::nullopt;
    if (auto f = failure("set_value")) return f;
    std::lock_guard state(sim::element_state_lock());
    node_->value = std::string(text);
    node_->text_selected = false;
    return ComStatus{};
  }

  std::optional<std::string> value_pattern_value() override {
    assert_uia_thread("value_pattern_value");
    if (!offers(Pattern::Value) || node_->unreadable.count(30045)) return std::nullopt;
    std::lock_guard state(sim::element_state_lock());
    return node_->value;
  }

  std::optional<std::string> legacy_default_action_text() override {
    assert_uia_thread("legacy_default_action_text");
    if (!offers(Pattern::LegacyIAccessible)) return std::nullopt;
    return node_->legacy_default_action;
  }

  std::optional<ComStatus> legacy_do_default_action() override {
    assert_uia_thread("legacy_do_default_action");
    if (!offers(Pattern::LegacyIAccessible)) return std::nullopt;
    if (auto f = failure("default_action")) return f;
    ++node_->invokes;
    if (node_->on_invoke) node_->on_invoke();
    return ComStatus{};
  }

  ComStatus set_focus() override {
    assert_uia_thread("set_focus");
    if (node_->dead) return ComStatus{std::int32_t(0x80040201u), "The element is not available"};
    if (auto f = failure("focus")) return *f;
    ++node_->focus_calls;
    sim::focus_element(window_, *node_);
    return ComStatus{};
  }

  std::optional<bool> current_is_offscreen() override {
    assert_uia_thread("current_is_offscreen");
    if (node_->dead || node_->offscreen_unreadable) return std::nullopt;
    return node_->offscreen;
  }

  std::unique_ptr<TextPattern> text_pattern() override;

  std::optional<std::string> current_name() override {
    assert_uia_thread("current_name");
    if (node_->dead || node_->unreadable.count(30005)) return std::nullopt;
    return node_->name;
  }

  std::optional<ComStatus> scroll_into_view() override {
    assert_uia_thread("scroll_into_view");
    if (node_->dead || !node_->scroll_item_pattern) return std::nullopt;
    if (auto f = failure("scroll_into_view")) return f;
    ++node_->scrolls_into_view;
    node_->offscreen = false;
    return ComStatus{};
  }

  CurrentProperties current_properties() override {
    assert_uia_thread("current_properties");
    SimElement& e = *node_;
    CurrentProperties p;
    if (e.dead) return p;
    std::lock_guard state(sim::element_state_lock());
    auto readable = [&](int id) { return !e.unreadable.count(id); };
    if (readable(30001)) p.bounding_rectangle = e.rect;
    if (readable(30003)) p.control_type = e.control_type;
    if (readable(30005)) p.name = e.name;
    if (readable(30008)) p.has_keyboard_focus = e.has_focus;
    if (readable(30010)) p.is_enabled = e.enabled;
    if (readable(30002)) p.process_id = sim::desktop().window_thread_process_id(window_).process_id;
    return p;
  }

  std::optional<bool> value_read_only() override {
    assert_uia_thread("value_read_only");
    if (node_->dead || !node_->value_pattern || node_->unreadable.count(30046)) return std::nullopt;
    return node_->read_only;
  }

  WindowHandle window() const { return window_; }

  // Children through the cache request's filter: elements outside the control view or off screen
  // are left out and their children take their place.
  void add_filtered_children(SimElement& e, std::vector<ElementRef>& out) {
    auto visit = [&](const SimElementPtr& c) {
      if (c->only_uncovered && !(c->stays_awake && c->awake)) {
        auto& hook = sim::automation_behaviour().window_uncovered;
        bool uncovered = hook ? hook(window_) : sim::window_uncovered(window_);
        if (!uncovered) return;
        c->awake = true;
      }
      if (c->control_view && !c->offscreen)
        out.push_back(std::make_shared<SimUiaElement>(c, window_));
      else
        add_filtered_children(*c, out);
    };
    for (const auto& c : e.children) visit(c);
    if (e.expand_state == 1)
      for (const auto& c : e.popup) visit(c);
  }

 private:
  std::optional<ComStatus> failure(const std::string& call) {
    auto it = node_->failures.find(call);
    if (it == node_->failures.end()) return std::nullopt;
    return it->second;
  }

  SimElementPtr node_;
  WindowHandle window_;
};

class SimTextPattern final : public TextPattern {
 public:
  explicit SimTextPattern(SimElementPtr owner) : owner_(std::move(owner)) {}
  std::optional<std::string> document_text(std::int32_t max_length) override {
    assert_uia_thread("document_text");
    if (owner_->dead || !owner_->document) return std::nullopt;
    return first_characters(*owner_->document, max_length);
  }
  std::optional<std::string> child_text(Element& child, std::int32_t max_length) override {
    assert_uia_thread("child_text");
    const SimElement& c = static_cast<SimUiaElement&>(child).node();
    if (owner_->dead || !c.range_text) return std::nullopt;
    return first_characters(*c.range_text, max_length);
  }

 private:
  SimElementPtr owner_;
};

std::unique_ptr<TextPattern> SimUiaElement::text_pattern() {
  assert_uia_thread("text_pattern");
  if (node_->dead || !node_->document) return nullptr;
  return std::make_unique<SimTextPattern>(node_);
}

class SimAutomation final : public Automation {
 public:
  bool set_timeouts(std::uint32_t connection_ms, std::uint32_t transaction_ms) override {
    assert_uia_thread("set_timeouts");
    if (!sim::automation_behaviour().timeouts_supported) return false;
    sim::automation_record().connection_timeout = connection_ms;
    sim::automation_record().transaction_timeout = transaction_ms;
    return true;
  }

  ComStatus build_cache_request() override {
    assert_uia_thread("build_cache_request");
    if (auto f = sim::automation_behaviour().cache_request_failure) return *f;
    return ComStatus{};
  }

  ElementRef element_from_window(WindowHandle window) override {
    assert_uia_thread("element_from_window");
    ++sim::automation_record().walks;
    auto root = sim::element_tree(window);
    if (!root) return nullptr;
    return std::make_shared<SimUiaElement>(root, window);
  }

  std::unique_ptr<Condition> list_item_condition(std::string_view name) override {
    assert_uia_thread("list_item_condition");
    return std::make_unique<SimCondition>(std::string(name), false);
  }

  std::unique_ptr<Condition> name_contains_condition(std::string_view text) override {
    assert_uia_thread("name_contains_condition");
    return std::make_unique<SimCondition>(std::string(text), true);
  }

  ElementRef find_first_descendant(Element& root, const Condition& condition) override {
    assert_uia_thread("find_first_descendant");
    auto& element = static_cast<SimUiaElement&>(root);
    const auto& wanted = static_cast<const SimCondition&>(condition);
    SimElement& e = element.node();
    if (e.dead) return nullptr;
    if (e.expand_state == 1) {
      ++e.searches_since_expand;
      if (e.searches_since_expand >= e.popup_from_try)
        for (const auto& c : e.popup)
          if (wanted.matches(*c)) return std::make_shared<SimUiaElement>(c, WindowHandle{});
    }
    return find_in(e.children, wanted);
  }

  std::vector<ElementRef> find_all_of_type(Element& root, std::int32_t control_type) override {
    assert_uia_thread("find_all_of_type");
    auto& element = static_cast<SimUiaElement&>(root);
    std::vector<ElementRef> out;
    if (element.node().dead) return out;
    collect(element.node(), control_type, element.window(), out);
    return out;
  }

  ElementRef focused_element() override {
    assert_uia_thread("focused_element");
    WindowHandle front = sim::desktop().foreground_window();
    for (WindowHandle w : sim::desktop().z_order()) {
      if (w != front) continue;
      auto root = sim::element_tree(w);
      if (!root) return nullptr;
      SimElementPtr found = find_focused(root);
      return found ? std::make_shared<SimUiaElement>(found, w) : nullptr;
    }
    return nullptr;
  }

  std::unique_ptr<Condition> main_landmark_condition() override {
    assert_uia_thread("main_landmark_condition");
    return std::make_unique<SimCondition>();
  }

  std::optional<std::vector<ElementRef>> find_all_descendants(Element& root,
                                                              const Condition& condition) override {
    assert_uia_thread("find_all_descendants");
    SimElement& e = static_cast<SimUiaElement&>(root).node();
    if (e.dead || e.search_fails) return std::nullopt;
    std::vector<ElementRef> out;
    collect_matching(e, static_cast<const SimCondition&>(condition), out);
    return out;
  }

 private:
  ElementRef find_in(const std::vector<SimElementPtr>& list, const SimCondition& wanted) {
    for (const auto& c : list) {
      if (wanted.matches(*c)) return std::make_shared<SimUiaElement>(c, WindowHandle{});
      if (auto found = find_in(c->children, wanted)) return found;
    }
    return nullptr;
  }

  void collect_matching(SimElement& e, const SimCondition& wanted, std::vector<ElementRef>& out) {
    for (const auto& c : e.children) {
      if (wanted.matches(*c)) out.push_back(std::make_shared<SimUiaElement>(c, WindowHandle{}));
      collect_matching(*c, wanted, out);
    }
  }

  void collect(SimElement& e, std::int32_t control_type, WindowHandle window, std::vector<ElementRef>& out) {
    for (const auto& c : e.children) {
      if (c->control_type == control_type) out.push_back(std::make_shared<SimUiaElement>(c, window));
      collect(*c, control_type, window, out);
    }
  }

  SimElementPtr find_focused(const SimElementPtr& e) {
    {
      std::lock_guard state(sim::element_state_lock());
      if (e->has_focus) return e;
    }
    for (const auto& c : e->children)
      if (auto found = find_focused(c)) return found;
    return nullptr;
  }
};

}  // namespace

tl::expected<std::unique_ptr<Automation>, ComStatus> create_automation() {
  assert_uia_thread("create_automation");
  if (auto f = sim::automation_behaviour().create_failure) return tl::unexpected(*f);
  ++sim::automation_record().created;
  return std::unique_ptr<Automation>(std::make_unique<SimAutomation>());
}

}  // namespace talvoro::os::uia
