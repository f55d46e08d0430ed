#pragma once

// The control's fixed names: its classes, their programmatic names and texts, the error
// message, and where its class records live.

namespace ZEL::Tavolix::Pimblet {

inline constexpr const char* kControlClassId = "{99548BB4-F895-11D0-93CA-00A024D1214D}";
inline constexpr const char* kControlProgId = "PIMBLET.PimbletCtrl.1";
inline constexpr const char* kControlTypeName = "Tavolix Authentication ActiveX Control";
inline constexpr const char* kPropertyPageClassId = "{7D70DDCE-7643-11D1-9416-0060081E9DFE}";
inline constexpr const char* kPropertyPageProgId = "PIMBLET.PimbletPropPage.1";
inline constexpr const char* kPropertyPageTypeName = "Tavolix Authentication ActiveX Control Property Page";
// Invisible at run time, activate when visible, inside-out, cannot link inside, recompose on
// resize, set client site first.
inline constexpr int kControlMiscStatus = 0x20591;

inline constexpr const char* kInitFailedMessage = "Initialization of orwella.dll failed. Contact your administrator";

// The machine's control registry: one settings store of organisation "Zel". Each class is a
// group named by its class id, each programmatic name a group naming its class.
inline constexpr const char* kRegistryOrganisation = "Zel";
inline constexpr const char* kRegistryApplication = "Controls";
inline constexpr const char* kClassGroup = "CLSID";
inline constexpr const char* kProgIdGroup = "ProgID";
inline constexpr const char* kTypeNameKey = "TypeName";
inline constexpr const char* kProgIdKey = "ProgID";
inline constexpr const char* kClassIdKey = "CLSID";
inline constexpr const char* kLibraryPathKey = "InprocServer";
inline constexpr const char* kThreadingKey = "ThreadingModel";
inline constexpr const char* kThreadingApartment = "Apartment";
inline constexpr const char* kInsertableKey = "Insertable";
inline constexpr const char* kMiscStatusKey = "MiscStatus";

}  // namespace ZEL::Tavolix::Pimblet
