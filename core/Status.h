// Status codes shared by every layer. 1 (or a positive count) is success, 0 means "nothing done"
// where an operation says so, negative values are failures. Codes pass upward unchanged unless a
// layer maps them on purpose.
#pragma once

#include <cstdint>

namespace status {

constexpr int32_t kOk = 1;
constexpr int32_t kNothingDone = 0;

// Serial driver.
constexpr int32_t kPortMissing = -2;        // the port does not exist (ENOENT, ENODEV, ENXIO)
constexpr int32_t kPortInUse = -5;          // another program holds the port (EBUSY, flock)
constexpr int32_t kNeverOpened = -6;        // DSHostBaud on a port that was never opened
constexpr int32_t kPortAccessDenied = -7;   // the user may not open the port (EACCES, EPERM)
constexpr int32_t kPortNotSerial = -8;      // the path is no serial port: a regular file, a folder,
                                            // a device that is no terminal
constexpr int32_t kPortFailed = -21;        // port closed, or a read or write failed
constexpr int32_t kNoMemory = -60;          // a buffer is missing or could not be allocated
// Any other operating-system failure is reported as -(kSystemErrorBase + errno), a range that
// none of the library's own codes uses.
constexpr int32_t kSystemErrorBase = 2000;

// Port discovery (with -10 and -60).
constexpr int32_t kPortListNoRoom = -11;    // the caller's port list has a capacity of 0

// Type tables.
constexpr int32_t kMissingArgument = -10;
constexpr int32_t kUnparsable = -30;

// Firmware image and TI-Text files.
constexpr int32_t kReadError = -16;
constexpr int32_t kNotTiText = -100;
constexpr int32_t kImageCorrupt = -101;

// Resident-loader host.
constexpr int32_t kBslRefused = -1;          // the loader refused ("-", "?") or answered nonsense
constexpr int32_t kBslBadRequest = -11;      // payload too long; erase start in the loader's area;
                                             // image text not in compact form
constexpr int32_t kBslNoUsableAnswer = -22;  // no usable answer in all tries
constexpr int32_t kBslCancelled = -40;       // the progress hook asked to stop
constexpr int32_t kBslLoaderActive = -80;    // the loader is already in a conversation
constexpr int32_t kBslLoaderWaiting = -81;   // the loader waits for a connection
constexpr int32_t kBslLoaderError = -110;    // the firmware or the loader answered with an error
constexpr int32_t kBslNoLoader = -112;       // the firmware has no loader, or no loader prompt came
// Instrument command library (with -10 and -30 above; -21 and -60 pass up from the driver).
constexpr int32_t kNoCapability = -1;       // the instrument cannot do it; nothing could be done
constexpr int32_t kInvalidValue = -11;      // invalid mode or value; wrong firmware generation
constexpr int32_t kNotNow = -12;            // the instrument cannot take this setting now
constexpr int32_t kFirmwareTooOld = -13;    // firmware too old for the operation
constexpr int32_t kLinkKindUnsupported = -13;  // a link kind this program does not serve
constexpr int32_t kNothingAnswers = -20;    // nothing answers, or the host could not change rate
constexpr int32_t kNoAnswer = -22;          // the last try received nothing
constexpr int32_t kNoCommandMode = -23;     // the radio module would not enter its command mode
constexpr int32_t kEmptyAnswer = -31;       // the instrument answered with a bare CR, CR, ">"
constexpr int32_t kEchoed = -32;            // the instrument echoes commands
constexpr int32_t kRelayActive = -33;       // the query or login heard its own words
constexpr int32_t kRejected = -34;          // "ERROR", "?" or "Unsupported"
constexpr int32_t kPartlyDone = -35;        // some of several settings failed
constexpr int32_t kCancelled = -40;         // the progress hook asked to stop
constexpr int32_t kNameBadCharacter = -50;  // control character, space, DEL or 255
constexpr int32_t kNameFileCharacter = -51; // a character a file name cannot hold
constexpr int32_t kNameReserved = -52;      // one of the instrument's own words
constexpr int32_t kNameEmpty = -53;
constexpr int32_t kNameTooLong = -54;       // more than 8 characters
constexpr int32_t kNameHighCharacter = -56; // a character above 127
constexpr int32_t kLoaderActive = -80;      // the resident loader answers "+..." to "get -ver"
constexpr int32_t kLoaderWaiting = -81;     // the resident loader answers "$" to "get -ver"
// SDI-12 sensor link through the reader.
constexpr int32_t kSensorTypeUnknown = -1;     // the sensor's type could not be determined
constexpr int32_t kSensorSilent = -21;         // no answer even to the "?!" recovery
constexpr int32_t kSensorNoAnswer = -22;       // no answer in the second attempt, or no confirmation
constexpr int32_t kSensorAddressRefused = -30; // the sensor did not take the new address
constexpr int32_t kSensorRefused = -34;        // the sensor answered "ERROR" to a write

// Instrument session: connect and checks, settings capture and restore, settings file, records.
constexpr int32_t kFirmwareCodeCorrupt = -1;        // the instrument reports "Code Corrupt!"
constexpr int32_t kSessionNotApplicable = -13;      // the operation does not apply to this type
constexpr int32_t kLoginRefused = -25;              // the access code was not accepted
constexpr int32_t kInstrumentUninitialized = -36;   // the instrument is uninitialised (empty name)
constexpr int32_t kDataFlashFailed = -65;           // "DataFlash FAIL"
constexpr int32_t kSettingsFileMissing = -102;      // the settings file does not exist
constexpr int32_t kSettingsFileDenied = -105;       // the settings file may not be read
constexpr int32_t kSettingsFileUnreadable = -106;   // any other failure to open it
constexpr int32_t kInstrumentNotSupported = -120;   // instrument or firmware version not supported
constexpr int32_t kRecordKindUnknown = -11;         // a record kind other than equations or users

// Settings, clock and data erase of the command library.
constexpr int32_t kNameUnset = -36;         // the instrument answered "get -i" with nothing
constexpr int32_t kWrongInstrument = -37;   // not the instrument expected, or identity unreadable
constexpr int32_t kNoRadio = -45;           // the instrument reports "No Radio"
constexpr int32_t kDataMemoryFailed = -65;  // the data memory failed or did not answer the erase

// Update workflow (with -20 connection failed, -40 the operator cancelled, -110 loader
// unreachable, -112 no loader and -120 instrument refused from above).
constexpr int32_t kWrongFamily = -121;       // the instrument is of another family than the image
constexpr int32_t kImageDoesNotFit = -125;   // the image holds data outside what the erase clears
constexpr int32_t kBatteryTooLow = -130;     // the instrument's battery is below 10 %
constexpr int32_t kStoppedByOperator = -41;  // the operator stopped the update (Ctrl+C twice, a close)
constexpr int32_t kSettingsFileUnusable = -140;  // an interrupted update's settings file is missing,
                                                 // unreadable or not the file its record describes
constexpr int32_t kUpdateRunning = -141;     // another update holds the port or the working folder
constexpr int32_t kRecordNotWritten = -142;  // the record of the update could not be written
constexpr int32_t kSerialUnreadable = -143;  // the instrument's serial number could not be read to
                                             // tell whether an unfinished update is its own
constexpr int32_t kWorkFolderUnusable = -144;  // the working folder the operator named cannot be
                                               // created or written
constexpr int32_t kTargetNotRegular = -145;    // a file to be written exists and is a folder, a
                                               // device or a pipe, not a regular file

}  // namespace status
