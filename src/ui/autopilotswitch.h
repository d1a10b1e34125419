#pragma once
// The autopilot in the window: the AutoOff / AutoOn switch and its caption, the
// tray icon it brings, the brake's question and the safety panel (Dryrun and
// the brake's limits). It shows what the autopilot reports and asks without
// ever waiting: a braked cycle puts a bar over the mail grids with three
// answers, which works with or without a tray.

#include <QObject>
#include <QString>

#include "autopilot/autopilot.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;
class TForm1;
class TrayIcon;
class Veltrix;

class AutopilotSwitch : public QObject, public AutopilotView {
    Q_OBJECT
public:
    // off is the window's AutoOff button and caption its AutoLabel; the switch
    // lays its AutoOn button over off.
    AutopilotSwitch(TForm1& window, Veltrix& app, QToolButton* off, QLabel* caption);

    TrayIcon* Tray() const { return tray_; }
    QToolButton* OnButton() const { return on_; }
    // The clicks on AutoOff and AutoOn.
    void SwitchOn();
    void SwitchOff();

    enum class BrakeAnswer { DeleteNow, RehearseFirst, NotNow };
    // The brake's question is shown and not answered yet.
    bool BrakeAsked() const;
    void AnswerBrake(BrakeAnswer answer);

    // The safety panel, filled with the settings in force; Save writes them.
    QFrame* SafetyPanel() const { return safetyPanel_; }
    QPushButton* SafetySaveButton() const { return safetySave_; }
    void OpenSafetyPanel();
    void SaveSafety();

    // The captions in the language in force, AutoLabel's with them.
    void ApplyLanguage();

    // AutopilotView
    void ShowAutopilotOn(bool on) override;
    void HideMainWindow() override;
    void ShowWouldDelete(int count) override;
    void ShowBraked(int toDelete, int mailboxCount, const std::string& why) override;
    void ShowStopping() override;
    void ShowFolderBusy(const std::string& why) override;

private:
    void BuildBrakeBar();
    void BuildSafetyPanel();
    QString Text(TextId id) const;
    // A cycle started from a click runs once the click is handled.
    void RunCycleSoon();
    void ShowCaption(bool on);

    TForm1& window_;
    Veltrix& app_;
    QToolButton* off_;
    QToolButton* on_ = nullptr;
    QLabel* caption_;
    TrayIcon* tray_ = nullptr;
    int brakedCount_ = 0;
    int brakedOf_ = 0;

    QFrame* brakeBar_ = nullptr;
    QLabel* brakeText_ = nullptr;
    QPushButton* brakeDelete_ = nullptr;
    QPushButton* brakeRehearse_ = nullptr;
    QPushButton* brakeNotNow_ = nullptr;

    QPushButton* safetyButton_ = nullptr;
    QFrame* safetyPanel_ = nullptr;
    QLabel* safetyTitle_ = nullptr;
    QToolButton* safetyClose_ = nullptr;
    QCheckBox* dryRunBox_ = nullptr;
    QLabel* dryRunLabel_ = nullptr;
    QLabel* brakeMailsLabel_ = nullptr;
    QSpinBox* brakeMails_ = nullptr;
    QLabel* brakePercentLabel_ = nullptr;
    QSpinBox* brakePercent_ = nullptr;
    QLabel* brakeMailboxLabel_ = nullptr;
    QSpinBox* brakeMailbox_ = nullptr;
    QPushButton* safetySave_ = nullptr;
};
