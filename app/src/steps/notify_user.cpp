#include "steps/notify_user.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf.h"
#include "catalogue/args_notice.h"
#include "catalogue/step_args.h"
#include "clients/toml_text.h"
#include "i18n/tr.h"
#include "journal/journal.h"
#include "presence/presence.h"

namespace talvoro::steps {

namespace {

using tools::StepOutcome;

constexpr std::size_t kNoticeChars = 160;

struct AskSlot {
  std::mutex lock;
  std::string text;
  std::atomic<std::uint32_t> changes{0};
};

AskSlot& ask_slot() {
  static AskSlot& slot = *new AskSlot;
  return slot;
}

bool is_asking_kind(std::string_view kind) {
  std::string k = to_lower(trim(kind));
  return k == "ask" || k == "wait" || k == "input" || k == "confirm" || k == "question";
}

std::string draft_offer(const journal::RecipeDraft& draft) {
  std::string offer =
      fmt::format("\nrecipe draft from your last {} steps in {} (check it: drop wrong turns before saving):",
                  draft.steps.size(), draft.app);
  for (std::size_t i = 0; i < draft.steps.size(); ++i)
    offer += fmt::format("\n  {}. {}", i + 1, clients::toml_value_text(draft.steps[i]));
  if (draft.unnamed > 0)
    offer += fmt::format("\n  ({} more action(s) hit unnamed elements and could not be written as steps)",
                         draft.unnamed);
  if (draft.passwords > 0) offer += "\n  (a typed password was left out)";
  if (draft.too_long > 0)
    offer += fmt::format("\n  ({} step(s) of more than 64 KiB left out: type such text in pieces)",
                         draft.too_long);
  if (draft.nameless > 0) offer += "\n  (a step on a field without a name was left out)";
  if (draft.moved_on > 0) offer += "\n  (a step whose text moves to another field was left out)";
  offer +=
      "\nIf the user may want this again, keep it: save_recipe(name=\"...\", about=\"...\", draft=true) -- "
      "or pass "
      "corrected steps yourself.";
  return offer;
}

}  // namespace

AskNotification ask_notification() {
  AskSlot& slot = ask_slot();
  std::lock_guard lock(slot.lock);
  return AskNotification{slot.text, slot.changes.load()};
}

StepOutcome notify_user(const nlohmann::ordered_json& arguments) {
  return notify_user(presence::presence_record(), arguments);
}

StepOutcome notify_user(presence::Presence& presence, const nlohmann::ordered_json& arguments) {
  auto args = tools::parse_step_args<tools::NotifyArgs>("notify_user", arguments);
  if (!args) return args.error();
  const bool asking = is_asking_kind(args->kind);

  std::string offer;
  if (!asking) {
    if (auto draft = journal::journal_take_draft()) offer = draft_offer(*draft);
  }
  if (!presence.live()) return StepOutcome::done("indicator is off; tell the user in your reply" + offer);

  std::string notice(utf8_prefix(collapse_white_space(args->message), kNoticeChars));
  if (notice.empty()) notice = i18n::tr(asking ? "Нужен ваш ответ" : "Готово");
  if (asking) {
    AskSlot& slot = ask_slot();
    {
      std::lock_guard lock(slot.lock);
      slot.text = notice;
    }
    slot.changes.fetch_add(1);
  }
  presence.note_user_notice(asking, notice);
  return StepOutcome::done(std::string("shown to the user") + (asking ? " (waiting for their answer)" : "") +
                           offer);
}

}  // namespace talvoro::steps
