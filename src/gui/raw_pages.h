// Raw recovery: the page that carves a volume by signatures and saves the checked finds, and
// the editor that appends signature definitions to a file.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

#include "gui/page_job.h"
#include "gui/preview_pane.h"
#include "gui/quarnel_window.h"
#include "raw/carver.h"
#include "raw/raw_recovery.h"
#include "volumes/volume_record.h"

namespace quarnel::gui {

class RawRecoveryDialog : public WizardPage {
  Q_OBJECT
 public:
  RawRecoveryDialog(QuarnelWindow& window, const VolumeRecord& record);
  ~RawRecoveryDialog() override;
  PageJob& job() { return *job_; }
  const myJpg* carver() const { return carver_.get(); }
  const SaveFindsResult& lastSave() const { return saved_; }
  // The default definitions file beside the program.
  static QString defaultSignatureFile();

 protected:
  void onBack() override;

 private:
  void parse();
  void parseEnded(const Status& result);
  void save();
  void saveEnded(const Status& result);
  void showProgress(bool on);
  void nodeChosen(QTreeWidgetItem* item);

  VolumeRecord record_;
  std::unique_ptr<myJpg> carver_;
  RawRecoveryResult result_;
  SaveFindsResult saved_;
  bool busy_ = false;
  PageReporter reporter_;
  QLineEdit* path_;
  QCheckBox* loadDefault_;
  QPushButton* parse_;
  QPushButton* setting_;
  QTreeWidget* tree_;
  QListWidget* files_;
  PreviewPane* preview_;
  JobRow row_;
  QLabel* status_;
  QPushButton* save_;
  QLineEdit* output_;
  PageJob* job_;
};

// The signature editor: each Save appends one definition to the chosen file.
class RawSettingDlg : public QDialog {
  Q_OBJECT
 public:
  explicit RawSettingDlg(QWidget* parent = nullptr);
  // The file Save appends to (empty until one is chosen).
  QString file() const { return file_; }
  bool wrote() const { return wrote_; }

 private:
  void chooseFile();
  void saveRecord();

  QString file_;
  bool wrote_ = false;
  QLineEdit* path_;
};

}  // namespace quarnel::gui
