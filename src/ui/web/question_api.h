// The operator's questions for programs (the INDI driver, scripts): the
// question open now and its answer, beside the pages' dialogs. The first
// answer from anywhere counts.
//
// GET /question gives {"kind": "none"} or the open question:
//   {"kind": "orientation" | "red" | "green", "title", "message",
//    "choices": [captions], "selected": index of the answer taken when
//    nobody answers (for the orientation, the item selected now),
//    "secondsLeft"}
// PUT /question with the form kind=…&choice=N answers it: 200 {"answered":
// true}; 409 with the reason when that question is not open or already has
// its answer; 400 for a malformed form or a choice out of range. A
// browser's request must name this machine, as for Alpaca (a page of
// another site may not answer for the operator).
#pragma once

#include <string>

#include "http/http_server.h"
#include "platform/apartment.h"
#include "ui/operator_dialogs.h"
#include "ui/web/page_hub.h"

namespace vorkii::ui::web {

class QuestionApi {
 public:
  // All three must outlive the API; `pages` are told of an answer.
  QuestionApi(platform::Apartment& apartment, DialogOperatorPanel& panel, PageHub& pages);
  // Any thread (the network thread); the work runs on the apartment.
  void handle(const http::Request& req, http::Responder responder);

 private:
  http::Response question() const;
  http::Response answer(const std::string& kind, int choice);

  platform::Apartment& apartment_;
  DialogOperatorPanel& panel_;
  PageHub& pages_;
};

}  // namespace vorkii::ui::web
