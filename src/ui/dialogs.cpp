/*
 * Builds the models of the driver's decision dialogs and their helpers, and the countdown wait
 * that ends a decision. Buttons record the user's choice in the global Flags, and validationCreate
 * clears a dialog's pair of flags. Attente_Decision then pumps the calling thread's apartment,
 * updates a countdown label and blinks an image until one of the watched flags is set or the delay
 * runs out, in which case it sets a default flag. NbreEdit checks typed numbers against bounds and
 * falls back to the last accepted text.
 */
#include "ui/dialogs.h"

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "platform/apartment.h"
#include "platform/clock.h"
#include "support/user_notice.h"

namespace vorkii::ui {

// Flags is shared by every dialog: button handlers write it, and Attente_Decision reads the fields
// it is given pointers to.
DecisionFlags Flags;

namespace {

constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x008000, kBlack = 0;

// At returns a bare positioned control; derived models copy it into their Control base.
Control At(std::string caption, int left, int top, int width = 0, int height = 0, bool visible = true) {
  Control c;
  c.Caption = std::move(caption);
  c.Left = left;
  c.Top = top;
  c.Width = width;
  c.Height = height;
  c.Visible = visible;
  return c;
}

// The colour is set after the copy, which would otherwise overwrite it; T's own members keep their
// defaults.
template <class T>
T Styled(Control c, std::uint32_t color) {
  T t;
  static_cast<Control&>(t) = std::move(c);
  t.Color = color;
  return t;
}

// Pump runs pending work of the calling thread's apartment and does nothing on a thread without
// one.
void Pump() {
  if (platform::Apartment* a = platform::Apartment::current()) a->processPending();
}

}  // namespace

TForm_Etat_Telescope::TForm_Etat_Telescope(double latitude, bool german, bool horseshoe)
    : Flatitude(latitude), german_(german), horseshoe_(horseshoe) {
  Caption = "Le télescope est-il retourné ou non retourné ?";
  ClientWidth = 294;
  ClientHeight = 221;
  Visible = false;
  // Only the Control base is assigned, so the members of the derived type are untouched.
  static_cast<Control&>(RadioGroupEtatTelescope) = At("État actuel du télescope ", 8, 8, 144, 118);
  RadioGroupEtatTelescope.Items = {" Retourné", " Non retourné"};
  // ItemIndex is set directly, so the click handler does not run, and the images keep their
  // initial visibility until the selection changes.
  RadioGroupEtatTelescope.ItemIndex = 0;
  RadioGroupEtatTelescope.OnClick = [this] { RadioGroupEtatTelescopeClick(); };
  static_cast<Control&>(validation) = At("OK", 36, 132, 75, 37);
  validation.OnClick = [] { Flags.OrientationValidated = true; };
  Image_Retourne_Allemande = At("", 158, 9, 111, 117, false);
  Image_NonRetourne_Allemande = At("", 158, 9, 111, 117, false);
  Image_Pied_Allemande = At("", 178, 125, 85, 43, true);
  Image_Pied_HemisphereSud_Allemande = At("", 178, 125, 85, 43, false);
  Label_Tube_Est_Allemande = At("(Tube à l'Est)", 31, 57, 0, 0, false);
  Label_Tube_Ouest_Allemande = At("(Tube à l'Ouest)", 30, 107, 0, 0, false);
  Image_Retourne_FerACheval = At("", 158, 47, 109, 102, false);
  Image_NonRetourne_FerACheval = At("", 178, 12, 89, 137, false);
  Image_Pied_FerACheval = At("", 136, 132, 85, 43, false);
  Image_Pied_HemisphereSud_FerACheval = At("", 136, 132, 85, 43, false);
  Label_Tube_Sous_Le_Pole_FerACheval = At("(Pointage sous le pôle)", 31, 57, 0, 0, false);
  Label_Pointage_Normal_FerACheval = At("(Pointage \"normal\")", 30, 107, 0, 0, false);
  Label_automatique = Styled<Label>(At("Validation automatique dans", 16, 178), kRed);
  Label_CompteARebours = Styled<Label>(At("20", 123, 191), kRed);
  Label_secondes = Styled<Label>(At("secondes", 144, 191), kRed);
}

// Item 0 means flipped, and only a positive latitude counts as north. For example, a German mount
// with item 1 and latitude -30 shows the non-flipped image, the "Tube à l'Ouest" label and the
// southern foot, and hides every horseshoe control. When both mount flags are true, the horseshoe
// block runs last and hides the German controls; when neither is true, nothing changes.
void TForm_Etat_Telescope::RadioGroupEtatTelescopeClick() {
  const bool flipped = RadioGroupEtatTelescope.ItemIndex == 0;
  const bool north = Flatitude > 0;
  if (german_) {
    Image_Retourne_Allemande.Visible = Label_Tube_Est_Allemande.Visible = flipped;
    Image_NonRetourne_Allemande.Visible = Label_Tube_Ouest_Allemande.Visible = !flipped;
    Image_Pied_Allemande.Visible = north;
    Image_Pied_HemisphereSud_Allemande.Visible = !north;
    for (Control* c : {&Image_Pied_FerACheval, &Image_Pied_HemisphereSud_FerACheval, &Image_Retourne_FerACheval,
                       &Image_NonRetourne_FerACheval, &Label_Tube_Sous_Le_Pole_FerACheval,
                       &Label_Pointage_Normal_FerACheval})
      c->Visible = false;
  }
  if (horseshoe_) {
    Image_Retourne_FerACheval.Visible = Label_Tube_Sous_Le_Pole_FerACheval.Visible = flipped;
    Image_NonRetourne_FerACheval.Visible = Label_Pointage_Normal_FerACheval.Visible = !flipped;
    Image_Pied_FerACheval.Visible = north;
    Image_Pied_HemisphereSud_FerACheval.Visible = !north;
    for (Control* c : {&Image_Pied_Allemande, &Image_Pied_HemisphereSud_Allemande, &Image_Retourne_Allemande,
                       &Image_NonRetourne_Allemande, &Label_Tube_Est_Allemande, &Label_Tube_Ouest_Allemande})
      c->Visible = false;
  }
}

TForm_FeuRouge::TForm_FeuRouge() {
  Caption = "Danger";
  ClientWidth = 267;
  ClientHeight = 202;
  Visible = true;
  Label_Attention = Styled<Label>(At("Attention !", 78, 8), kRed);
  Label_Message = Styled<Label>(
      At("D'après le «setup» de cette monture, le pointage demandé est sans doute problématique, voire impossible...",
         78, 44, 177, 39),
      kBlack);
  Label_Conseil = Styled<Label>(At("Il est conseillé de renoncer...", 78, 94), kRed);
  Image_FeuEteint = At("", 17, 25, 40, 82);
  Image_FeuRouge = At("", 17, 25, 40, 82);
  static_cast<Control&>(Button_Renoncer) = At("Renoncer", 16, 124, 97, 33);
  Button_Renoncer.Hint = "Errare humanum est";
  Button_Renoncer.OnClick = [] { Flags.RenoncerPressed = true; };
  static_cast<Control&>(Button_Perseverer) = At("Persévérer", 150, 124, 97, 33);
  Button_Perseverer.Hint = "Perseverare diabolicum";
  Button_Perseverer.OnClick = [] { Flags.PersevererPressed = true; };
  Label_automatique = Styled<Label>(At("Renoncement automatique dans", 17, 164), kRed);
  Label_CompteARebours = Styled<Label>(At("20", 130, 177), kRed);
  Label_secondes = Styled<Label>(At("secondes", 156, 177), kRed);
}

// Clears the flags this dialog's buttons set, so a press from an earlier showing cannot end the
// next wait at once.
void TForm_FeuRouge::validationCreate() { Flags.RenoncerPressed = Flags.PersevererPressed = false; }

TForm_FeuVert::TForm_FeuVert() {
  Caption = "Retournement demandé";
  ClientWidth = 267;
  ClientHeight = 202;
  Visible = true;
  Label_Prudence = Styled<Label>(At("Prudence !", 100, 8), kGreen);
  Label_Message = Styled<Label>(
      At("Le retournement du télescope à partir de cette position est a priori possible, toutefois", 100, 43, 158, 39),
      kBlack);
  Label_Conseil = Styled<Label>(At("surveillez les opérations !", 100, 88), kGreen);
  Image_FeuEteint = At("", 32, 19, 40, 82);
  Image_FeuVert = At("", 32, 19, 40, 82);
  static_cast<Control&>(Button_Confirmer) = At("Confirmer", 16, 120, 97, 33);
  Button_Confirmer.Hint = "Assurez-vous que les déclinaisons critiques ont été bien définies";
  Button_Confirmer.OnClick = [] { Flags.ConfirmerPressed = true; };
  static_cast<Control&>(Button_Annuler) = At("Annuler", 152, 120, 97, 33);
  Button_Annuler.Hint = "Dans le doute, abstiens-toi";
  Button_Annuler.OnClick = [] { Flags.AnnulerPressed = true; };
  Label_Automatique = Styled<Label>(At("Confirmation automatique dans", 15, 164), kGreen);
  Label_CompteARebours = Styled<Label>(At("20", 130, 177), kGreen);
  Label_secondes = Styled<Label>(At("secondes", 155, 177), kGreen);
}

void TForm_FeuVert::validationCreate() { Flags.ConfirmerPressed = Flags.AnnulerPressed = false; }

void Attente_Decision(Label& countdown, int delaySeconds, int pollMs, Image* blinking,
                      const std::vector<const bool*>& flags, bool* defaultFlag) {
  using namespace std::chrono;
  auto& clock = platform::clock();
  const auto start = clock.monotonic();
  // A negative delay counts as zero: the loop does not run, and the default flag is set at once.
  const auto deadline = milliseconds{static_cast<long long>(std::max(delaySeconds, 0)) * 1000};
  auto elapsed = [&] { return clock.monotonic() - start; };
  auto anySet = [&] {
    for (const bool* f : flags)
      if (*f) return true;
    return false;
  };
  // The first value shown is the delay itself, not the design text.
  countdown.Caption = std::to_string(std::max(delaySeconds, 0));
  NotifyChanged();
  // Flags are read only between cycles, so a press is noticed up to pollMs late; within a cycle
  // the apartment is pumped every 10 ms.
  while (!anySet() && elapsed() < deadline) {
    const auto cycleStart = clock.monotonic();
    while (clock.monotonic() - cycleStart < milliseconds{pollMs}) {
      Pump();
      clock.sleepFor(milliseconds{10});
    }
    // Shows the remaining whole seconds, with elapsed time truncated. With delay 20 and pollMs
    // 500, the label reads 20 after 0.5 s and 19 after 1 s.
    countdown.Caption = std::to_string(delaySeconds - duration_cast<seconds>(elapsed()).count());
    if (blinking) blinking->Visible = !blinking->Visible;
    NotifyChanged();
    Pump();
  }
  // Sets the default choice, when one is given, if the deadline has passed.
  if (elapsed() >= deadline && defaultFlag) *defaultFlag = true;
}

// The message goes in Panel1; LabelStatus below it stays empty until StaTusPanel sets it.
TProcessingBox::TProcessingBox(const std::string& message) {
  ClientWidth = 297;
  ClientHeight = 65;
  Panel1.Caption = message;
  LabelStatus = At("", 10, 44);
}

void TProcessingBox::StaTusPanel(const std::string& status) { LabelStatus.Caption = status; }

TLED::TLED(int x, int y) {
  Left = x;
  Top = y;
  Width = Height = 16;
}

// The program's value becomes the fallback before the check, so a rejected value still keeps its
// caption, and a notice is shown.
void NbreEdit::SetText(const std::string& value) {
  Texte = value;
  Caption = value;
  Check();
}

// Texte is left as it was, so a rejected entry falls back to the last accepted text.
void NbreEdit::UserTypes(const std::string& value) {
  Caption = value;
  Check();
}

// TypeData 1 checks integers and 2 checks decimals; any other type checks nothing and leaves Texte
// unchanged. An empty integer text is accepted.
void NbreEdit::Check() {
  const std::string& t = Caption;
  std::string error;
  if (TypeData == 1 && !t.empty()) {
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || ptr != t.data() + t.size()) {
      error = "Entrée incorrecte !";
    } else if (static_cast<double>(v) > ValMax) {
      error = "Nombre trop élevé !";
    } else if (static_cast<double>(v) < ValMin) {
      error = "Nombre trop faible !";
    }
  } else if (TypeData == 2) {
    // Partial input such as "", "-" or "12." passes unchecked so the user can keep typing, and it
    // becomes the accepted text.
    const bool complete = !t.empty() && t != "-" && t.back() != '.';
    if (complete) {
      double v = 0;
      const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec != std::errc{} || ptr != t.data() + t.size()) {
        error = "Entrée incorrecte !";
      } else if (v > ValMax) {
        error = "Nombre trop élevé !";
      } else if (v < ValMin) {
        error = "Nombre trop faible !";
      }
    }
  }
  if (!error.empty()) {
    support::NotifyUser(error);
    Caption = Texte;  // the last accepted text, without checking it again
  } else if (TypeData == 1 || TypeData == 2) {
    Texte = t;
  }
  // OnChange runs after a revert as well as after an accepted text.
  if (OnChange) OnChange();
}

}  // namespace vorkii::ui
