#include "clients/connect_prompt.h"

#include <array>

#include "access/access_key.h"
#include "base/utf.h"
#include "clients/catalogue.h"
#include "config/port.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "i18n/ui_language.h"

namespace talvoro::clients {

namespace {

constexpr std::string_view kDemoExe = "C:\\Program Files\\Talvoro\\talvoro.exe";

constexpr std::string_view kTemplate =
    R"prompt(Подключись к Talvoro — это MCP-сервер на моём компьютере ({OS_NAME}), который даёт тебе зрение и руки: текстовую карту экрана (окна, кнопки, поля, текст и их координаты), клики, ввод текста, клавиши, прокрутку и подсветку элементов для меня. Talvoro уже запущен.

1. Подключение
Параметры сервера:
- HTTP (Streamable HTTP): {url}, с заголовком Authorization: {auth} (без него сервер отвечает 401)
- или stdio: команда "{exe}", аргументы ["bridge"]
Если ты можешь сам добавлять MCP-серверы (у тебя есть терминал или доступ к своим настройкам) — добавь сервер с именем "talvoro" способом, принятым в твоём клиенте, и проверь, что появились инструменты screen, click, type_text. Например, в Claude Code это одна команда:
claude mcp add --transport http --scope user talvoro {url} --header "Authorization: {auth}"
Если сам не можешь — коротко скажи мне, в какой файл или раздел настроек твоего приложения и что именно вставить (в формате твоего клиента), и как перезапустить. Если твой клиент не поддерживает MCP — так и скажи.

2. Работа после подключения
- Сначала вызови screen — получишь текстовую карту экрана: окна (w*), элементы (например 2.4), текст (2.t3), найденное по картинке (2.v5) с координатами центра.
- Действуй по id элементов: click(target="2.4"), type_text(text=..., target=...), press(keys="{v11}+s"), scroll, drag. Каждое действие само ждёт реакции интерфейса и возвращает только изменения — не перечитывай весь экран без нужды.
- Что поменялось — screen(since=<seq>); поиск — screen(query="текст"); дождаться загрузки — wait(text="...").
- Сначала всегда screen — даже в играх: у окон без дерева интерфейса Talvoro сам находит текст, кнопки и иконки по пикселям (id v*). Скриншот (screenshot) — только если на карте нет нужного (сцена игры, картинка), и подешевле: target=<id> или region, max_side=768, annotate=true.
- В играх сначала узнай управление: вызови app_notes; если заметок нет — открой настройки игры → Управление (Controls / Keybindings), прочитай их через screen, сохрани короткую шпаргалку через save_app_notes (клавиша → действие, как открыть инвентарь, карту, лист персонажа), закрой настройки и только потом действуй.
- Если я прошу найти или показать что-то — найди и вызови highlight(target=..., label="коротко что это"): элемент обведётся рамкой, а мышь встанет на него. Ничего не нажимай, если я не просил.
- Перед необратимыми действиями (удаление, отправка, оплата, закрытие без сохранения) спроси меня.
- Я не всегда смотрю в чат, пока ты работаешь. Каждый ход, в котором ты пользовался Talvoro, заканчивай вызовом notify_user: kind="ask" и короткий вопрос, если тебе что-то от меня нужно (подтверждение, выбор, данные, вход); kind="done" и одна строка с результатом, когда закончил. Тогда плашка на экране и {NOTIFY_NAME} скажут мне об этом.
- Если инструмент ответил, что Talvoro на паузе, остановлен или приложение заблокировано — остановись и скажи мне.

Когда подключишься, напиши «Talvoro подключён» и коротко, что сейчас видишь на экране.)prompt";

// The first `count` characters (code points) of the text, or the last `count`.
std::string_view head(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) (void)next_code_point(text, pos);
  return text.substr(0, pos);
}

std::string_view tail(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  for (std::size_t i = 0; i < count && start > 0; ++i) {
    do {
      --start;
    } while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
  }
  return text.substr(start);
}

}  // namespace

std::string shown_key() {
  return render_demo_enabled() ? access::demo_access_key() : access::access_key();
}

std::string_view connect_prompt_template() {
  return kTemplate;
}

std::string masked_key_preview() {
  const std::string key = shown_key();
  std::string preview = "Bearer ";
  preview += head(key, 4);
  preview += "\u2026";
  preview += tail(key, 4);
  return preview;
}

namespace {

std::string prompt_with_auth(std::string_view language, const std::string& auth) {
  const std::string url = server_url();
  const std::string exe = render_demo_enabled() ? std::string(kDemoExe) : exe_path_text();
  const std::string notify = i18n::translate(language, "уведомление Windows", {});
  const std::array<i18n::TrArg, 6> args = {{{"OS_NAME", "Windows"},
                                            {"url", url},
                                            {"auth", auth},
                                            {"exe", exe},
                                            {"v11", "ctrl"},
                                            {"NOTIFY_NAME", notify}}};
  return i18n::translate(language, kTemplate, args);
}

}  // namespace

std::string connect_prompt_text_in(std::string_view language) {
  return prompt_with_auth(language, "Bearer " + shown_key());
}

std::string connect_prompt_text() {
  return connect_prompt_text_in(i18n::ui_language());
}

std::string masked_connect_prompt_text() {
  return prompt_with_auth(i18n::ui_language(), masked_key_preview());
}

}  // namespace talvoro::clients
