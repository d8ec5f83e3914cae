// The setup dialog's controls, each named once: one line per control gives
// its kind, its name (the one the pages and the tests use) and how the
// dialog makes it, as a chain of the parts it sets:
//   .Caption(text)  caption, or an edit's text
//   .Hint(text)     .Hidden()  .ReadOnly()
//   .Items({…}, selected)           a list's or a radio group's items
//   .Spin(min, max, step, value)    a spin edit
//   .Integer(min, max[, applies])   what an edit may hold, checked while
//   .Number(min, max[, applies])      `applies` says so (always without)
//   .On(handler)    OnClick of a button, box or group, OnChange of an edit,
//                   list or spin edit
//
// Each list calls C(Kind, Name, chain) once per control. setup_dialog.h
// expands the lists into the dialog's members; TSetupTelescope::Build
// (setup_dialog.cpp) makes and registers the controls in this order: the
// port group, the pages, the axis list for "_AD" (axis 0) then "_DEC" (axis
// 1), the pages' controls, then the PEC list for columns 0 to 3 (registered
// as "Name_0" …). The chains are evaluated there: they may use the dialog's
// members and that file's constants. Comments inside a list are /* … */.
#pragma once

// The port group and the buttons, below the pages.
#define VORKII_SETUP_PORT_CONTROLS(C)                                                                                \
  C(GroupBox, GroupBox_Port, .Caption("Port de communication série RS232"))                                          \
  C(Label, Label_NumCOM, .Caption("Numéro du port Série RS232"))                                                     \
  C(ComboBox, ComboBoxNumCOM)                                                                                        \
  C(CheckBox, CheckBoxAutoCOM,                                                                                       \
    .Caption("Rechercher port série automatiquement").On([this] { CheckBoxAutoCOMClick(); }))                        \
  C(Edit, NbreEditPortSerieForced, .Hidden().Integer(1, 255, [this] { return !CheckBoxAutoCOM.Checked; }))           \
  C(CheckBox, CheckBoxLogFile,                                                                                       \
    .Caption("Activer le fichier journal de débug (LOG)")                                                            \
        .Hint("Il sera dans ce répertoire : " + support::TraceLogFolder().string() + "/")                            \
        .On([this] { CheckBoxLogFileClick(); }))                                                                     \
  C(CheckBox, CheckBoxTrace, .Caption("Activer la trace"))                                                           \
  C(Button, Button1, .Caption("&OK"))                                                                                \
  C(Button, Button2, .Caption("&Annuler"))

// The pages, in their order.
#define VORKII_SETUP_PAGES(C)                                                                                        \
  C(TabSheet, TabSheet_Parametres, .Caption("Paramètres"))                                                           \
  C(TabSheet, TabSheet_Calcul, .Caption("Calcul"))                                                                   \
  C(TabSheet, TabSheet_Pointage, .Caption("Pointage"))                                                               \
  C(TabSheet, TabSheet_Aide, .Caption("Aide"))                                                                       \
  C(TabSheet, TabSheet_Observatoire, .Caption("Observatoire"))                                                       \
  C(TabSheet, TabSheet_Jeux_mecaniques, .Caption("Jeux mécaniques"))                                                 \
  C(TabSheet, TabSheet_Port_COM, .Caption("Port COM (avancé)"))                                                      \
  C(TabSheet, TabSheet_King_et_PEC, .Caption("King et PEC"))

// The controls of one axis on "Paramètres" and "Calcul": S is the suffix of
// their names (_AD, _DEC), AXIS the axis (0, 1).
#define VORKII_SETUP_AXIS_CONTROLS(C, S, AXIS)                                                                       \
  /* "Paramètres" */                                                                                                 \
  C(GroupBox, GroupBox##S, .Caption(AXIS == 0 ? "Axe ALPHA" : "Axe DELTA"))                                          \
  C(Panel, Panel_V_Guidage##S, .Caption("Vit. guidage"))                                                             \
  C(Edit, Edit_V_Guidage##S,                                                                                         \
    .Caption(AXIS == 0 ? "1" : "0").Hint("µpas/s").Number(-kGuidingMax, kGuidingMax)                                 \
        .On([this] { OnChange_Edit_V_Guidage(AXIS); }))                                                              \
  C(Panel, Pane_V_Corr_P##S, .Caption("Vit. Corr. +"))                                                               \
  C(Edit, Edit_V_Corr_P##S, .Caption("1").Number(0, 625000))                                                         \
  C(Panel, Panel_V_Corr_M##S, .Caption("Vit. Corr -"))                                                               \
  C(Edit, Edit_V_Corr_M##S, .Caption("1").Number(0, 625000))                                                         \
  C(Panel, Pane_V_Point_L##S, .Caption("Vit. Lente"))                                                                \
  C(Edit, Edit_V_Point_L##S, .Caption("1").Number(0, 625000))                                                        \
  C(Panel, Panel_V_Point_R##S, .Caption("Vit. Rapide"))                                                              \
  C(Edit, Edit_V_Point_R##S, .Caption("1").Number(0, 625000))                                                        \
  C(ComboBox, ComboBox_Accel##S, .Items({"douce", "modérée", "forte", "brusque"}, 1))                                \
  C(CheckBox, CheckBox_DIR##S,                                                                                       \
    .Caption("Inverse").Hint(AXIS == 0 ? "Sélectionner en fonction du sens du guidage"                               \
                                       : "Non retourné (Montures allemande ou Fer-à-cheval)"))                       \
  /* Only the right ascension's resolution follows its reduction as it is typed. */                                  \
  C(Edit, Edit_Reduc##S,                                                                                             \
    .Caption(AXIS == 0 ? "360" : "360.1").Hint("Facteur de réduction").Integer(1, 65535)                             \
        .On([this] { if (AXIS == 0) Edit_Reduc_ADChange(); }))                                                       \
  C(Edit, Edit_Resol##S, .Caption(AXIS == 0 ? "9216000" : "9218560").Hint("µpas/tour").ReadOnly())                   \
  C(SpinEdit, SpinEdit_A_Guidage##S, .Hint("niveau de courant dans le moteur").Spin(25, 100, 25, 25))                \
  C(SpinEdit, SpinEdit_A_Lent##S, .Hint("niveau de courant dans le moteur").Spin(25, 100, 25, 25))                   \
  C(SpinEdit, SpinEdit_A_Rapide##S, .Hint("niveau de courant dans le moteur").Spin(25, 100, 25, 25))                 \
  /* "Calcul": the calculator's inputs, its results, and the defaults. */                                            \
  C(Edit, Edit_V_Guidage##S##_Calc,                                                                                  \
    .Caption(AXIS == 0 ? "1" : "0").Hint("* Vitesse sidérale").Number(-1e9, 1e9)                                     \
        .On([this] { OnChange_Edit_V_Guidage_Calc(AXIS); }))                                                         \
  C(Edit, Edit_V_Corr_P##S##_Calc,                                                                                   \
    .Caption(AXIS == 0 ? "1.25" : "0.25").Hint("* Vitesse sidérale").Number(-1e9, 1e9)                               \
        .On([this] { Evaluer_Resultats(); }))                                                                        \
  C(Edit, Edit_V_Corr_M##S##_Calc,                                                                                   \
    .Caption(AXIS == 0 ? "0.75" : "0.25").Hint("* Vitesse sidérale").Number(-1e9, 1e9)                               \
        .On([this] { Evaluer_Resultats(); }))                                                                        \
  C(Edit, Edit_V_Point_L##S##_Calc,                                                                                  \
    .Caption("0.1").Hint("°/s").Number(-1e9, 1e9).On([this] { Evaluer_Resultats(); }))                               \
  C(Edit, Edit_V_Point_R##S##_Calc,                                                                                  \
    .Caption("2").Hint("°/s").Number(-1e9, 1e9).On([this] { Evaluer_Resultats(); }))                                 \
  C(Edit, Edit_Reduc##S##_Calc, .ReadOnly())                                                                         \
  C(Edit, Edit_Resol##S##_Calc, .ReadOnly())                                                                         \
  C(Edit, Edit_Resultats_Guidage##S, .ReadOnly())                                                                    \
  C(Edit, Edit_Resultats_Corr_P##S, .ReadOnly())                                                                     \
  C(Edit, Edit_Resultats_Corr_M##S, .ReadOnly())                                                                     \
  C(Edit, Edit_Resultats_Point_L##S, .ReadOnly())                                                                    \
  C(Edit, Edit_Resultats_Point_R##S, .ReadOnly())                                                                    \
  C(Edit, Edit_Defaut_Guidage##S, .Caption(AXIS == 0 ? "1" : "0").ReadOnly())                                        \
  C(Edit, Edit_Defaut_Corr_P##S, .Caption(AXIS == 0 ? "1.25" : "0.25").ReadOnly())                                   \
  C(Edit, Edit_Defaut_Corr_M##S, .Caption(AXIS == 0 ? "0.75" : "0.25").ReadOnly())                                   \
  C(Edit, Edit_Defaut_Point_L##S, .Caption("0.1").ReadOnly())                                                        \
  C(Edit, Edit_Defaut_Point_R##S, .Caption("2").ReadOnly())

// The pages' other controls, page by page.
#define VORKII_SETUP_PAGE_CONTROLS(C)                                                                                \
  /* "Paramètres" */                                                                                                 \
  C(CheckBox, CheckBoxFreeSpeed, .Caption("Vitesse libre").On([this] { CheckBoxFreeSpeedClick(); }))                 \
  C(GroupBox, GroupBox_EEPROM, .Caption("EEPROM Vork32"))                                                            \
  C(Button, Button_Lire, .Caption("&Lire").Hint("Lire les paramètres dans VORK").On([this] { Button_LireClick(); })) \
  C(Button, Button_Ecrire,                                                                                           \
    .Caption("&Ecrire").Hint("Ecrire les paramètres dans VORK").On([this] { Button_EcrireClick(); }))                \
  C(RadioGroup, RadioGroup_Raq_Can, .Caption("Type de raquette").Items({"« Valméca »", "« Canadienne »"}, 0))        \
  C(RadioGroup, RadioGroup_Monture,                                                                                  \
    .Caption("Type de monture")                                                                                      \
        .Items({"« À fourche »", "« Allemande » ", "« Fer à cheval »"})                                              \
        .On([this] { RadioGroup_MontureClick(); }))                                                                  \
  /* "Calcul" */                                                                                                     \
  C(Label, Label_Calcul_Message,                                                                                     \
    .Caption("Les valeurs calculées seront transposées dans l'onglet « Paramètres » et l'EEPROM de VORK reste "      \
             "inchangée. "))                                                                                         \
  C(Button, Button_Utiliser,                                                                                         \
    .Caption("&Utiliser").Hint("Transférer les résultats dans la fenêtre des paramètres")                            \
        .On([this] { Button_UtiliserClick(); }))                                                                     \
  C(Button, Button_Actuel, .Caption("&Actuel").On([this] { Button_ActuelClick(); }))                                 \
  C(Button, Button_Retour_Defaut,                                                                                    \
    .Caption("Retour aux valeurs par défaut").On([this] { Button_Retour_DefautClick(); }))                           \
  /* "Pointage": German mount */                                                                                     \
  C(GroupBox, GroupBox_Pointage_Allemande, .Caption("Monture « allemande »"))                                        \
  C(RadioGroup, RadioGroup_Etat_Telescope_Allemande,                                                                 \
    .Caption("État actuel du télescope")                                                                             \
        .Items({" Retourné", " Non retourné"}, 0)                                                                    \
        .On([this] { RadioGroup_Etat_Telescope_AllemandeClick(); }))                                                 \
  C(Image, Image_Telescope_Retourne_Allemande)                                                                       \
  C(Image, Image_Telescope_NonRetourne_Allemande)                                                                    \
  C(Image, Image_Pied_Allemande)                                                                                     \
  C(Image, Image_Pied_HemisphereSud_Allemande)                                                                       \
  C(Label, Label_Tube_Est_Allemande, .Caption("(Tube à l'Est)"))                                                     \
  C(Label, Label_Tube_Ouest_Allemande, .Caption("(Tube à l'Ouest)"))                                                 \
  C(SpinEdit, SpinEdit_Angle_horaire_critique_Est_Allemande,                                                         \
    .Spin(-360, 0, 5, -60).On([this] { Modification_angle_horaire_critique_Est_Allemande(); }))                      \
  C(SpinEdit, SpinEdit_Angle_horaire_critique_Ouest_Allemande,                                                       \
    .Spin(0, 360, 5, 60).On([this] { Modification_angle_horaire_critique_Ouest_Allemande(); }))                      \
  C(SpinEdit, SpinEdit_Declinaison_critique_Est_Allemande,                                                           \
    .Hint("Télescope à l'Est, contrepoids à l'Ouest").Spin(-90, 90, 5, 10))                                          \
  C(SpinEdit, SpinEdit_Declinaison_critique_Ouest_Allemande,                                                         \
    .Hint("Télescope à l'Ouest, contrepoids à l'Est").Spin(-90, 90, 5, 10))                                          \
  C(SpinEdit, SpinEdit_Angle_Horaire_Retournement_Allemande,                                                         \
    .Spin(-60, 60, 5, -60).On([this] { UpdateTrackingLabel_Allemande(); }))                                          \
  C(SpinEdit, SpinEdit_Rayon_Minimal_Allemande, .Spin(0, 360, 5, 0))                                                 \
  C(SpinEdit, SpinEdit_Delai_Decision_Allemande, .Spin(0, 300, 5, 20))                                               \
  C(CheckBox, CheckBox_Optimiser_Poursuite_Allemande,                                                                \
    .Caption("Optimiser").On([this] { CheckBox_Optimiser_Poursuite_AllemandeClick(); }))                             \
  C(CheckBox, CheckBox_Retournement_Allemande,                                                                       \
    .Caption("Autoriser les retournements sur ordre").On([this] {                                                    \
      Label_Consigne_Retournement_Allemande.Visible = CheckBox_Retournement_Allemande.Checked;                       \
    }))                                                                                                              \
  C(Label, Label_Temps_de_Poursuite_Horaire_Minimal_Allemande, .Caption("120"))                                      \
  C(Label, Label_Consigne_Retournement_Allemande, .Caption(kFlipOnOrderHelp).Hidden())                               \
  /* "Pointage": horseshoe mount */                                                                                  \
  C(GroupBox, GroupBox_Pointage_FerACheval, .Caption("Monture « fer à cheval »"))                                    \
  C(RadioGroup, RadioGroup_Etat_Telescope_FerACheval,                                                                \
    .Caption("État actuel du télescope")                                                                             \
        .Items({"Retourné", "Non retourné"}, 1)                                                                      \
        .On([this] { RadioGroup_Etat_Telescope_FerAChevalClick(); }))                                                \
  C(Image, Image_Telescope_Retourne_FerACheval)                                                                      \
  C(Image, Image_Telescope_NonRetourne_FerACheval)                                                                   \
  C(Image, Image_Pied_FerACheval)                                                                                    \
  C(Image, Image_Pied_HemisphereSud_FerACheval)                                                                      \
  C(Label, Label_Telescope_NonRetourne_FerACheval, .Caption("(pointage «normal»)"))                                  \
  C(Label, Label_Telescope_Retourne_FerACheval, .Caption("(pointage en dessous de l'orthoméridien)"))                \
  C(SpinEdit, SpinEdit_AngleHoraireLimiteEst_FerACheval,                                                             \
    .Spin(-540, -360, 5, -420).On([this] { Modification_angle_horaire_limite_Est_FerACheval(); }))                   \
  C(SpinEdit, SpinEdit_AngleHoraireLimiteOuest_FerACheval,                                                           \
    .Hint("Télescope à l'Ouest, contrepoids à l'Est")                                                                \
        .Spin(360, 540, 5, 420)                                                                                      \
        .On([this] { Modification_angle_horaire_limite_Ouest_FerACheval(); }))                                       \
  C(SpinEdit, SpinEdit_DeclinaisonLimite_FerACheval, .Spin(-90, 90, 5, -50))                                         \
  C(SpinEdit, SpinEdit_Anticipation_Retournement_FerACheval,                                                         \
    .Spin(-60, 60, 5, -60).On([this] { UpdateTrackingLabel_FerACheval(); }))                                         \
  C(SpinEdit, SpinEdit_Rayon_Minimal_FerACheval, .Spin(0, 360, 5, 0))                                                \
  C(SpinEdit, SpinEdit_Delai_Decision_FerACheval, .Spin(0, 300, 5, 20))                                              \
  C(CheckBox, CheckBox_Optimiser_Poursuite_FerACheval,                                                               \
    .Caption("Optimiser").On([this] { CheckBox_Optimiser_Poursuite_FerAChevalClick(); }))                            \
  C(CheckBox, CheckBox_Retournement_FerACheval,                                                                      \
    .Caption("Autoriser les retournements sur ordre").On([this] {                                                    \
      Label_Consigne_Retournement_FerACheval.Visible = CheckBox_Retournement_FerACheval.Checked;                     \
    }))                                                                                                              \
  C(Label, Label_Temps_de_Poursuite_Horaire_Minimal_FerACheval, .Caption("120"))                                     \
  C(Label, Label_Consigne_Retournement_FerACheval, .Caption(kFlipOnOrderHelp).Hidden())                              \
  /* "Pointage": fork mount; the polar limit of 90° asks nothing, so no delay shows. */                              \
  C(GroupBox, GroupBox_Pointage_Fourche, .Caption("Monture à fourche"))                                              \
  C(RadioGroup, RadioGroup_Algorithme_Pointage_Fourche,                                                              \
    .Caption("Choix de l'algorithme")                                                                                \
        .Items({"Pointage rapide", "Pointage prudent"}, 1)                                                           \
        .On([this] { RadioGroup_Algorithme_Pointage_FourcheClick(); }))                                              \
  C(GroupBox, GroupBox_Pointage_Rapide_Fourche, .Caption("Algorithme de pointage rapide").Hidden())                  \
  C(GroupBox, GroupBox_Pointage_Prudent_Fourche, .Caption("Algorithme de pointage prudent"))                         \
  C(GroupBox, GroupBox_Delai_Decision_Fourche, .Caption("Délai de décision").Hidden())                               \
  C(SpinEdit, SpinEdit_Declinaison_Polaire_Limite_Fourche,                                                           \
    .Spin(0, 90, 5, 90).On([this] { Visibilite_Delai_Decision_Fourche(); }))                                         \
  C(SpinEdit, SpinEdit_Delai_Decision_Fourche, .Spin(0, 300, 5, 20))                                                 \
  /* "Aide" */                                                                                                       \
  C(GroupBox, GroupBox_aide_fourche_Parametres, .Caption("Paramètres d'une monture à fourche"))                      \
  C(GroupBox, GroupBox_aide_fourche_Pointage, .Caption("Pointage d'une monture à fourche"))                          \
  C(GroupBox, GroupBox_aide_allemande_Parametres, .Caption("Paramètres d'une monture allemande"))                    \
  C(GroupBox, GroupBox_aide_allemande_Pointage, .Caption("Pointage d'une monture allemande"))                        \
  C(GroupBox, GroupBox_aide_FerACheval_Parametres, .Caption("Paramètres d'une monture fer à cheval"))                \
  C(GroupBox, GroupBox_aide_FerACheval_Pointage, .Caption("Pointage d'une monture fer à cheval"))                    \
  C(Label, Label_Delai_Decision1, .Caption("Le délai de décision").Hidden())                                         \
  C(Label, Label_Delai_Decision2,                                                                                    \
    .Caption("est le temps au bout  duquel la décision (raisonnable) de renoncer sera prise ").Hidden())             \
  C(Label, Label_Delai_Decision3,                                                                                    \
    .Caption("automatiquement par défaut si l'on demande un pointage trop près du pôle.").Hidden())                  \
  /* "Observatoire" */                                                                                               \
  C(Edit, NbreEditLongDeg, .Caption("0").Number(0, 180))                                                             \
  C(Edit, NbreEditLongMin, .Caption("0").Number(0, 59.999999))                                                       \
  C(Edit, NbreEditLongSec, .Caption("0").Number(0, 59.999999))                                                       \
  C(Edit, NbreEditLongSec100, .Caption("0").Number(0, 99.999999))                                                    \
  C(CheckBox, CheckBoxEast, .Caption("Est"))                                                                         \
  C(Edit, NbreEditLatDeg, .Caption("0").Number(0, 90))                                                               \
  C(Edit, NbreEditLatMin, .Caption("0").Number(0, 59.999999))                                                        \
  C(Edit, NbreEditLatSec, .Caption("0").Number(0, 59.999999))                                                        \
  C(Edit, NbreEditLatSec100, .Caption("0").Number(0, 99.999999))                                                     \
  C(CheckBox, CheckBoxSouth, .Caption("Sud"))                                                                        \
  C(Edit, NbreEditAltitude, .Caption("0").Number(-300, 10000))                                                       \
  C(Button, Button_Appliquer_LatLong, .Caption("Appliquer").On([this] { Button_Appliquer_LatLongClick(); }))         \
  /* "Jeux mécaniques" */                                                                                            \
  C(CheckBox, CheckBoxActivateBacklash,                                                                              \
    .Caption("Activer la correction des jeux mécaniques").On([this] { CheckBoxActivateBacklashClick(); }))           \
  C(GroupBox, GroupBox_Parametres_Correction_Jeux, .Caption("Paramètres").Hidden())                                  \
  C(Edit, NbreEditBacklash, .Caption("20").Number(0, 60))                                                            \
  C(ComboBox, ComboBoxPauseBacklash,                                                                                 \
    .Hint("Pause avant une correction de jeu").Items({"0s", "1s", "2s", "3s", "4s", "5s"}, 0))                       \
  C(RadioGroup, RadioGroup_Mode_Correction_Delta,                                                                    \
    .Caption("Mode de correction de jeu en déclinaison")                                                             \
        .Items({"Pas de correction de jeu en déclinaison",                                                           \
                "Correction de jeu en déclinaison lors d'un déplacement vers le Nord",                               \
                "Correction de jeu en déclinaison lors d'un déplacement vers le Sud",                                \
                "Correction de jeu en déclinaison lors d'un déplacement vers le Zénith",                             \
                "Correction de jeu en déclinaison lors d'un déplacement vers l'Horizon"},                            \
               0))                                                                                                   \
  /* "Port COM (avancé)" */                                                                                          \
  C(CheckBox, CheckBoxPurgCOMM,                                                                                      \
    .Caption("Activer la fonction PURGECOMM au lieu de FLUSHFILEBUFFERS dans les communiciations sur le port "       \
             "série."))                                                                                              \
  C(Edit, NumberEditWriteTimeOutms, .Caption("500").Integer(10, 3000))                                               \
  C(Edit, NumberEditReadTimeoutMs, .Caption("2000").Integer(10, 5000))                                               \
  /* "King et PEC" */                                                                                                \
  C(CheckBox, CheckBoxActivateKing, .Caption("Activation de la poursuite de King"))                                  \
  C(CheckBox, CheckBoxActivatePEC, .Caption("Activation du PEC").On([this] { CheckBoxActivatePECClick(); }))         \
  C(Label, LabelPeriodeFondamentale, .Caption("Période fondamentale:"))                                              \
  C(Label, Label_Periode_PEC, .Caption("Période    (\" d'arc)"))                                                     \
  C(Label, Label_Phase_PEC, .Caption("Phase      (\" d'arc)"))                                                       \
  C(Label, Label_Amplitude_PEC, .Caption("Amplitude (\" d'arc)"))

// The four PEC columns (std::array of 4 each): I is the column, 0 to 3.
#define VORKII_SETUP_PEC_CONTROLS(C, I)                                                                              \
  C(Label, Label_Titre_PEC, .Caption("Période" + std::to_string(I + 1)))                                             \
  C(SpinEdit, SpinEditOrdre_PEC, .Spin(1, 15, 1, 1).On([this, I] { SpinEditOrdre_PECChange(I); }))                   \
  C(Label, LabelPeriode_PEC, .Caption("1000"))                                                                       \
  C(Edit, NbreEditPhase_PEC, .Caption("0").Number(-1e9, 1e9))                                                        \
  C(Edit, NbreEditAmplitude_PEC, .Caption("0").Number(-1e9, 1e9))
