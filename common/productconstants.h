#pragma once

// The product's names, numbers and file names, shared by every program that
// compiles the common helpers. Use these instead of literals.
namespace ProductConstants
{

inline constexpr char MakerName[] = "Halvern";
inline constexpr char ProductName[] = "Corvane";
inline constexpr char ProductNameWithYear[] = "Corvane 2012";
inline constexpr char EditionYear[] = "2012";
inline constexpr char ProductCode[] = "corvane";
inline constexpr char ProductCodeUpper[] = "CORVANE";
inline constexpr int BuildNumber = 103;
inline constexpr char VersionText[] = "12.0.103";

// Subfolders of the per-user data folders: maker first, then product.
inline constexpr char MakerFolder[] = "Halvern";
inline constexpr char ProductFolder[] = "Corvane";

inline constexpr char VellicorApplicationName[] = "Vellicor";

inline constexpr char TemporaryFilePrefix[] = "~cvne";
inline constexpr char SessionFileExtension[] = ".cvne";
inline constexpr char UserOptionsFileName[] = "Vellicor.uo";
inline constexpr char ServerConfigFileName[] = "XServer.config";
inline constexpr char ServerUserOptionsFileName[] = "XServer.uo";

// Executables carry no suffix here; keep it in this one place.
inline constexpr char ExecutableSuffix[] = "";
inline constexpr char XServerProgram[] = "corvane";
inline constexpr char VellicorProgram[] = "Vellicor";
inline constexpr char CrashReporterProgram[] = "Mendrel";
inline constexpr char ProxyProgram[] = "Ferrow";
inline constexpr char SshClientProgram[] = "Nimbral";
inline constexpr char RexecProgram[] = "rexec";

// Connection-type words: display form and lower-case form of each type.
inline constexpr char CommandTypeName[] = "command";
inline constexpr char CommandTypeLower[] = "command";
inline constexpr char RexecTypeName[] = "rexec";
inline constexpr char RexecTypeLower[] = "rexec";
inline constexpr char RLoginTypeName[] = "rlogin";
inline constexpr char RLoginTypeLower[] = "rlogin";
inline constexpr char RshTypeName[] = "rsh";
inline constexpr char RshTypeLower[] = "rsh";
inline constexpr char SshTypeName[] = "SSH";
inline constexpr char SshTypeLower[] = "ssh";
inline constexpr char HalvernSshTypeName[] = "HalvernSSH";
inline constexpr char HalvernSshTypeLower[] = "halvernssh";
inline constexpr char TelnetTypeName[] = "telnet";
inline constexpr char TelnetTypeLower[] = "telnet";
inline constexpr char XdmcpTypeName[] = "XDMCP";
inline constexpr char XdmcpTypeLower[] = "xdmcp";
inline constexpr char TesselTypeName[] = "TESSEL";
inline constexpr char TesselTypeLower[] = "tessel";
inline constexpr char TesselIndirectTypeName[] = "TESSEL (Indirect)";

// The maker's support web site; pages are addressed below it in code.
inline constexpr char SupportSiteAddress[] = "https://www.halvern.com";

// The crash-report service; Mendrel posts below it. Reports hold process memory:
// HTTPS with certificate checks.
inline constexpr char CrashReportServiceAddress[] = "https://crashreports.halvern.com";

} // namespace ProductConstants
