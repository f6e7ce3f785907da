// The pages of the wizard's chain, one class each, named as the technician's manual names them.
#pragma once

#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>
#include <optional>

#include "app/array_setup.h"
#include "app/volume_pages.h"
#include "gui/page_job.h"
#include "gui/quarnel_window.h"

namespace quarnel::gui {

class ArrayMapWidget;

// Member kind: hard disks (and their images) or VHD files.
class RaidOptionDialog : public WizardPage {
  Q_OBJECT
 public:
  explicit RaidOptionDialog(QuarnelWindow& window);

 protected:
  void onNext() override;

 private:
  QRadioButton* hdd_;
  QRadioButton* vhd_;
};

// Members, order, missing member, offsets, level, layout and stripe, with the array's picture.
class RaidHardDisksDlg : public WizardPage {
  Q_OBJECT
 public:
  RaidHardDisksDlg(QuarnelWindow& window, app::MemberSource source);
  ~RaidHardDisksDlg() override;
  const app::ArraySetup& setup() const { return setup_; }
  PageJob& job() { return *job_; }

 protected:
  void onNext() override;

 private:
  void addDrive();
  void addFile();
  void removeMember();
  void moveMember(int step);
  void detect();
  void offer(const detect::DetectResult& result);
  void setDetecting(bool on);
  void changeOffset();
  void chooseLevel(int level);
  void refresh();
  int selectedMember() const;

  app::ArraySetup setup_;
  JobRow row_;
  PageJob* job_;
  QList<QWidget*> editors_;  // what may not change while Detect reads the members
  QTreeWidget* available_;
  QTreeWidget* selected_;
  QLineEdit* offset_;
  QRadioButton* raid0_;
  QRadioButton* raid5_;
  QCheckBox* layouts_[4];
  QComboBox* stripe_;
  ArrayMapWidget* map_;
  QLabel* info_;
};

// Scan mode: the partition tables or a search for boot sectors, GPT, a sector range.
class DriveParsingModes : public WizardPage {
  Q_OBJECT
 public:
  explicit DriveParsingModes(QuarnelWindow& window);

 protected:
  void onNext() override;

 private:
  void updateEnabled();

  QRadioButton* standard_;
  QRadioButton* advance_;
  QCheckBox* gpt_;
  QCheckBox* noSkip_;
  QCheckBox* custom_;
  QLineEdit* start_;
  QLineEdit* end_;
  QLabel* startLabel_;
  QLabel* endLabel_;
};

// A sector number with up and down steps, as wide as a disk needs (64 bits).
class SectorSpinBox : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit SectorSpinBox(QWidget* parent = nullptr);
  void setText(const QString& text) { lineEdit()->setText(text); }
  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 signals:
  void textChanged(const QString& text);

 protected:
  StepEnabled stepEnabled() const override;
};

// The volume list: runs its scan as a job, then hands the chosen volume on.
class PopulateDriveDlg : public WizardPage {
  Q_OBJECT
 public:
  PopulateDriveDlg(QuarnelWindow& window, const app::DiscoverySettings& settings);
  ~PopulateDriveDlg() override;
  const app::VolumeList& volumes() const { return list_; }
  PageJob& job() { return *job_; }

 protected:
  void onNext() override;
  void onBack() override;

 private:
  void startScan();
  void scanEnded(const Status& result);
  void fillRows(int select = -1);
  void rowChosen();
  app::VolumeList::Custom customSettings() const;
  void showCustomSize();
  void setCustomEnabled(bool on);

  app::DiscoverySettings settings_;
  app::VolumeList list_;
  std::vector<VolumeRecord> found_;
  PageReporter reporter_;
  QTreeWidget* rows_;
  QPushButton* filter_;
  QPushButton* addCustom_;
  QCheckBox* custom_;
  QLabel* selectedText_;
  SectorSpinBox* start_;
  SectorSpinBox* end_;
  QComboBox* type_;
  JobRow row_;
  QLabel* status_;
  PageJob* job_;
};

// Recovery mode: standard, advanced or deep, and whether a FAT drive was formatted.
class ParceModeNtfsDlg : public WizardPage {
  Q_OBJECT
 public:
  ParceModeNtfsDlg(QuarnelWindow& window, const VolumeRecord& record);
  const app::RecoveryModeChoice& choice() const { return choice_; }
  app::RecoveryTarget target() const;

 protected:
  void onNext() override;

 private:
  void setMode(RecoveryMode mode);

  VolumeRecord record_;
  app::RecoveryModeChoice choice_;
  QRadioButton* standard_;
  QRadioButton* advanced_;
  QRadioButton* deep_;
  QLabel* maxLabel_;
  QLineEdit* max_;
  QLabel* maxNote_;
  QCheckBox* formatted_;
};

}  // namespace quarnel::gui
