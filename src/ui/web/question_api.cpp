/*
 * Answers the operator's open question for programs over HTTP: handle checks the route, the Host
 * of a browser's request and the form, then posts the work to the apartment, where question reads
 * and answer changes the dialogs of the DialogOperatorPanel. The panel's three dialog pointers are
 * the shared state; a non-null one is an open question. An answer clicks the same button the
 * dialog's own page would, then tells the PageHub so that the pages' copy of the dialog follows.
 */
#include "ui/web/question_api.h"

#include "http/browser_check.h"
#include "http/router.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace vorkii::ui::web {

using json = nlohmann::json;

namespace {

// Text that is not valid UTF-8 is replaced rather than making dump throw; no-store keeps a stale
// question out of any cache.
http::Response Json(int status, const json& body) {
  return {status, "application/json", body.dump(-1, ' ', false, json::error_handler_t::replace),
          {{"Cache-Control", "no-store"}}};
}

http::Response Refused(int status, const std::string& why) { return Json(status, {{"error", why}}); }

// Takes the leading digits of the countdown label: "12" gives 12, and a caption that does not
// start with a digit leaves n at 0.
int SecondsLeft(const Label& countdown) {
  int n = 0;
  const std::string& text = countdown.Caption;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

// Strips leading spaces only, so the choices are listed without them.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

}  // namespace

QuestionApi::QuestionApi(platform::Apartment& apartment, DialogOperatorPanel& panel, PageHub& pages)
    : apartment_(apartment), panel_(panel), pages_(pages) {}

void QuestionApi::handle(const http::Request& req, http::Responder responder) {
  if (req.path != "/question") return responder.send(http::NoRoute(req));
  // Only a request that looks like a browser's is held to a Host of this machine; other programs
  // pass without this check.
  if (http::FromBrowser(req))
    if (const auto foreign = http::ForeignHost(req)) return responder.send(Refused(403, *foreign));
  std::function<http::Response()> work;
  if (req.method == "GET") {
    work = [this] { return question(); };
  } else if (req.method == "PUT") {
    const auto form = http::DecodeForm(req.body);
    std::optional<std::string> kind, choiceText;
    // A name given twice keeps its last value; a form that does not decode leaves both unset and
    // is refused just below.
    if (form)
      for (const auto& [name, value] : *form) {
        if (name == "kind") kind = value;
        if (name == "choice") choiceText = value;
      }
    int choice = -1;
    // The whole text must be digits: "1x" stops early and is refused, "" is refused, while "-1"
    // parses and reaches answer, which refuses it with 400.
    const bool number = choiceText && !choiceText->empty() &&
                        std::from_chars(choiceText->data(), choiceText->data() + choiceText->size(), choice).ptr ==
                            choiceText->data() + choiceText->size();
    if (!kind || !number) return responder.send(Refused(400, "an answer is the form kind=…&choice=N"));
    work = [this, kind = *kind, choice] { return answer(kind, choice); };
  } else {
    return responder.send(Refused(405, "GET the question, PUT its answer"));
  }
  // The responder is copied into the task and answers from the apartment; when post refuses the
  // task, nothing ran and the client hears 503.
  if (!apartment_.post([work = std::move(work), responder] { responder.send(work()); }))
    responder.send(Refused(503, "the driver is stopping"));
}

http::Response QuestionApi::question() const {
  // The orientation dialog is tested first, then red, then green: the first open one is the
  // question given.
  if (const TForm_Etat_Telescope* d = panel_.orientationDialog) {
    json choices = json::array();
    for (const auto& item : d->RadioGroupEtatTelescope.Items) choices.push_back(Trimmed(item));
    return Json(200, {{"kind", "orientation"},
                      {"title", d->Caption},
                      {"message", d->Caption},
                      {"choices", choices},
                      {"selected", d->RadioGroupEtatTelescope.ItemIndex},
                      {"secondsLeft", SecondsLeft(d->Label_CompteARebours)}});
  }
  if (const TForm_FeuRouge* d = panel_.redDialog)
    return Json(200, {{"kind", "red"},
                      {"title", d->Caption},
                      {"message", d->Label_Attention.Caption + " " + d->Label_Message.Caption + " " +
                                      d->Label_Conseil.Caption},
                      {"choices", {d->Button_Renoncer.Caption, d->Button_Perseverer.Caption}},
                      {"selected", 0},
                      {"secondsLeft", SecondsLeft(d->Label_CompteARebours)}});
  if (const TForm_FeuVert* d = panel_.greenDialog)
    return Json(200, {{"kind", "green"},
                      {"title", d->Caption},
                      {"message", d->Label_Prudence.Caption + " " + d->Label_Message.Caption + " " +
                                      d->Label_Conseil.Caption},
                      {"choices", {d->Button_Confirmer.Caption, d->Button_Annuler.Caption}},
                      {"selected", 0},
                      {"secondsLeft", SecondsLeft(d->Label_CompteARebours)}});
  return Json(200, {{"kind", "none"}});
}

http::Response QuestionApi::answer(const std::string& kind, int choice) {
  // The kind must name a dialog that is open now, so a late answer to a question that has closed
  // gets 409 and clicks nothing.
  const bool open = (kind == "orientation" && panel_.orientationDialog) || (kind == "red" && panel_.redDialog) ||
                    (kind == "green" && panel_.greenDialog);
  if (!open) return Refused(409, "no " + kind + " question is open");
  if (panel_.Answered()) return Refused(409, "the " + kind + " question already has its answer");
  // Checked after the two 409 cases, so a wrong kind is reported before a bad choice.
  if (choice < 0 || choice > 1) return Refused(400, "the choice is 0 or 1");
  // For red and green, choice 0 is the first listed caption in question (Renoncer, Confirmer),
  // matching their "selected" of 0.
  if (TForm_Etat_Telescope* orientation = panel_.orientationDialog) {
    orientation->RadioGroupEtatTelescope.SetItemIndex(choice);
    orientation->validation.Click();
  } else if (TForm_FeuRouge* red = panel_.redDialog) {
    (choice == 0 ? red->Button_Renoncer : red->Button_Perseverer).Click();
  } else if (TForm_FeuVert* green = panel_.greenDialog) {
    (choice == 0 ? green->Button_Confirmer : green->Button_Annuler).Click();
  }
  // Done after the click, so the pages' modal copy of the question is compared again and dropped
  // or updated.
  pages_.Changed();
  return Json(200, {{"answered", true}});
}

}  // namespace vorkii::ui::web
