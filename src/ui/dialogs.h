// The orientation dialog, the red and green lights, the wait with countdown
// that they share, the status box, the indicator lamp and the numeric edit.
#pragma once

#include <string>
#include <vector>

#include "ui/controls.h"

namespace vorkii::ui {

// Decision flags: each set by one button, cleared by the caller before it
// waits.
struct DecisionFlags {
  bool OrientationValidated = false;
  bool RenoncerPressed = false;
  bool PersevererPressed = false;
  bool ConfirmerPressed = false;
  bool AnnulerPressed = false;
};
extern DecisionFlags Flags;

// The orientation question: on which side of the pier is the tube?
class TForm_Etat_Telescope : public Form {
 public:
  // `german`, `horseshoe`: the mount-type settings; latitude in radians
  // (only its sign counts: 0 is southern).
  TForm_Etat_Telescope(double latitude, bool german, bool horseshoe);
  RadioGroup RadioGroupEtatTelescope;
  Button validation;
  Image Image_Retourne_Allemande, Image_Pied_Allemande, Image_NonRetourne_Allemande,
      Image_Pied_HemisphereSud_Allemande;
  Label Label_Tube_Ouest_Allemande, Label_Tube_Est_Allemande, Label_Tube_Sous_Le_Pole_FerACheval,
      Label_Pointage_Normal_FerACheval;
  Image Image_Retourne_FerACheval, Image_NonRetourne_FerACheval, Image_Pied_FerACheval,
      Image_Pied_HemisphereSud_FerACheval;
  Label Label_automatique, Label_CompteARebours, Label_secondes;
  double Flatitude;

 private:
  void RadioGroupEtatTelescopeClick();
  bool german_, horseshoe_;
};

class TForm_FeuRouge : public Form {
 public:
  TForm_FeuRouge();
  void validationCreate();  // clears both flags
  Label Label_Attention;
  Button Button_Renoncer, Button_Perseverer;
  Label Label_Conseil;
  Image Image_FeuRouge;
  Label Label_Message, Label_automatique, Label_CompteARebours, Label_secondes;
  Image Image_FeuEteint;
};

class TForm_FeuVert : public Form {
 public:
  TForm_FeuVert();
  void validationCreate();
  Label Label_Prudence, Label_Message;
  Button Button_Confirmer, Button_Annuler;
  Label Label_Conseil;
  Image Image_FeuVert;
  Label Label_Automatique, Label_secondes, Label_CompteARebours;
  Image Image_FeuEteint;
};

// Waits until one of `flags` is set or `delaySeconds` have passed, every
// `pollMs` pumping the apartment (when called on its thread), showing the
// remaining seconds in `countdown` and blinking `blinking`. At the deadline
// it sets `defaultFlag` (when given), even if a button came in that cycle.
void Attente_Decision(Label& countdown, int delaySeconds, int pollMs, Image* blinking,
                      const std::vector<const bool*>& flags, bool* defaultFlag);

// "Work in progress" box.
class TProcessingBox : public Form {
 public:
  explicit TProcessingBox(const std::string& message);
  void StaTusPanel(const std::string& status);
  Panel Panel1;
  Label LabelStatus;
};

// 16 × 16 indicator lamp: a white frame around a coloured square.
class TLED : public Control {
 public:
  static constexpr std::uint32_t kGreen = 0x90EE90, kGrey = 0x808080, kRed = 0x0000FF, kWhite = 0xFFFFFF;
  TLED(int x, int y);
  void Green() { Inner = kGreen; }
  void Grey() { Inner = kGrey; }
  void Red() { Inner = kRed; }
  std::uint32_t Frame = kWhite;
  std::uint32_t Inner = kGrey;
};

// An edit for numbers: after each change of the text the check of TypeData
// (0 none, 1 integer, 2 real) runs; a rejected text is reported to the user
// and the last accepted one put back. OnChange runs in every case.
class NbreEdit : public Control {
 public:
  double ValMax = 0, ValMin = 0;
  int TypeData = 0;
  std::function<void()> OnChange;
  std::string Texte;  // last accepted text

  const std::string& Text() const { return Caption; }
  void SetText(const std::string& value);  // as the program sets it
  void UserTypes(const std::string& value);  // as the user changes it

 private:
  void Check();
};

}  // namespace vorkii::ui
