// SPDX-License-Identifier: MIT
// The socket library's start-up, event and name-service functions.
#pragma once

#include <cstddef>

#include "platform/kernel/kernel.h"
#include "platform/kernel/types.h"

constexpr int SOCKET_ERROR = -1;

constexpr int WSA_IO_PENDING = 997;
constexpr int WSA_INVALID_HANDLE = 6;
constexpr int WSA_NOT_ENOUGH_MEMORY = 8;
constexpr int WSA_INVALID_PARAMETER = 87;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSA_E_NO_MORE = 10110;
constexpr int WSA_E_CANCELLED = 10111;
constexpr int WSANO_RECOVERY = 11003;

using WSAEVENT = HANDLE;
using LPWSAEVENT = WSAEVENT*;
constexpr WSAEVENT WSA_INVALID_EVENT = nullptr;

constexpr DWORD NS_ALL = 0;
constexpr DWORD NS_NLA = 15;

constexpr DWORD LUP_DEEP = 0x0001;
constexpr DWORD LUP_RETURN_NAME = 0x0010;
constexpr DWORD LUP_RETURN_TYPE = 0x0020;
constexpr DWORD LUP_RETURN_VERSION = 0x0040;
constexpr DWORD LUP_RETURN_COMMENT = 0x0080;
constexpr DWORD LUP_RETURN_ADDR = 0x0100;
constexpr DWORD LUP_RETURN_BLOB = 0x0200;
constexpr DWORD LUP_RETURN_ALIASES = 0x0400;
constexpr DWORD LUP_RETURN_QUERY_STRING = 0x0800;
constexpr DWORD LUP_RETURN_ALL = 0x0FF0;

constexpr DWORD SIO_NSP_NOTIFY_CHANGE = 0x88000019;

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA*;

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using LPGUID = GUID*;

enum WSAECOMPARATOR { COMP_EQUAL = 0, COMP_NOTLESS };
struct WSAVERSION {
  DWORD dwVersion;
  WSAECOMPARATOR ecHow;
};
using LPWSAVERSION = WSAVERSION*;

struct AFPROTOCOLS {
  INT iAddressFamily;
  INT iProtocol;
};
using LPAFPROTOCOLS = AFPROTOCOLS*;

// Socket addresses as the socket library numbers and lays them out (its
// family numbers differ from the C library's, whose macros take the plain
// names).
using ADDRESS_FAMILY = WORD;
constexpr ADDRESS_FAMILY WS_AF_INET = 2;
constexpr ADDRESS_FAMILY WS_AF_INET6 = 23;

struct SOCKADDR {
  ADDRESS_FAMILY sa_family;
  CHAR sa_data[14];
};
using LPSOCKADDR = SOCKADDR*;

struct SOCKADDR_IN {
  ADDRESS_FAMILY sin_family;
  WORD sin_port;
  BYTE sin_addr[4];
  CHAR sin_zero[8];
};

struct SOCKADDR_IN6 {
  ADDRESS_FAMILY sin6_family;
  WORD sin6_port;
  DWORD sin6_flowinfo;
  BYTE sin6_addr[16];
  DWORD sin6_scope_id;
};

static_assert(sizeof(SOCKADDR_IN) == 16 && sizeof(SOCKADDR_IN6) == 28);

struct SOCKET_ADDRESS {
  LPSOCKADDR lpSockaddr;
  INT iSockaddrLength;
};

// One entry of a result's address list. The NLA provider gives one per
// subnet or prefix of the network: LocalAddr holds the prefix (its host
// bits clear) and RemoteAddr its mask, in the same family.
struct CSADDR_INFO {
  SOCKET_ADDRESS LocalAddr;
  SOCKET_ADDRESS RemoteAddr;
  INT iSocketType;
  INT iProtocol;
};
using LPCSADDR_INFO = CSADDR_INFO*;

struct BLOB {
  ULONG cbSize;
  BYTE* pBlobData;
};
using LPBLOB = BLOB*;

// The NLA blob chain that a lookup result carries in its BLOB. Each blob is a
// 12-byte header followed by a data part whose form depends on the blob
// type. Every number is a 32-bit little-endian word and every text sits at a
// fixed offset, so blobs are written and read as bytes, never through a C++
// record. The provider writes with these definitions; the NLA client reads
// with them.

// Blob types (header.type).
constexpr DWORD NLA_RAW_DATA = 0;
constexpr DWORD NLA_INTERFACE = 1;
constexpr DWORD NLA_802_1X_LOCATION = 2;
constexpr DWORD NLA_CONNECTIVITY = 3;
constexpr DWORD NLA_ICS = 4;

// Connectivity types (data.connectivity.type).
constexpr DWORD NLA_NETWORK_AD_HOC = 0;
constexpr DWORD NLA_NETWORK_MANAGED = 1;
constexpr DWORD NLA_NETWORK_UNMANAGED = 2;
constexpr DWORD NLA_NETWORK_UNKNOWN = 3;

// Internet states (data.connectivity.internet).
constexpr DWORD NLA_INTERNET_UNKNOWN = 0;
constexpr DWORD NLA_INTERNET_NO = 1;
constexpr DWORD NLA_INTERNET_YES = 2;

// The largest blob variant (ICS) ends here; a blob record copies this much.
constexpr std::size_t NLA_BLOB_SIZE = 1048;

// Header. Offsets count from the start of the blob.
constexpr std::size_t NLA_HEADER_TYPE_OFFSET = 0;
constexpr std::size_t NLA_HEADER_SIZE_OFFSET = 4;
// Counted from the start of the blob data, not from this blob; 0 ends the chain.
constexpr std::size_t NLA_HEADER_NEXT_OFFSET_OFFSET = 8;
constexpr std::size_t NLA_HEADER_SIZE = 12;

// Data part. The first three data words are read by position whatever the
// blob type.
constexpr std::size_t NLA_DATA_OFFSET = 12;
constexpr std::size_t NLA_FIRST_WORD_OFFSET = 12;
constexpr std::size_t NLA_SECOND_WORD_OFFSET = 16;
constexpr std::size_t NLA_THIRD_WORD_OFFSET = 20;

// Raw data and 802.1X location: an 8-bit text at the start of the data part.
constexpr std::size_t NLA_DATA_TEXT_OFFSET = 12;
// Interface: type and speed (first and second word), then the adapter name.
constexpr std::size_t NLA_INTERFACE_ADAPTER_NAME_OFFSET = 20;
// Connectivity: type and internet state (first and second word).
// ICS: speed, type and state (three words), then two UTF-16 names.
constexpr std::size_t NLA_ICS_MACHINE_NAME_OFFSET = 24;
constexpr std::size_t NLA_ICS_SHARED_ADAPTER_NAME_OFFSET = 536;
constexpr std::size_t NLA_ICS_NAME_UNITS = 256;

static_assert(NLA_ICS_SHARED_ADAPTER_NAME_OFFSET + 2 * NLA_ICS_NAME_UNITS == NLA_BLOB_SIZE);

// The little-endian word at `offset` of `bytes`; the caller has checked the
// bounds.
constexpr DWORD ReadNlaWord(const BYTE* bytes, std::size_t offset) {
  return static_cast<DWORD>(bytes[offset]) | static_cast<DWORD>(bytes[offset + 1]) << 8 |
         static_cast<DWORD>(bytes[offset + 2]) << 16 | static_cast<DWORD>(bytes[offset + 3]) << 24;
}

// Stores `value` as the little-endian word at `offset` of `bytes`.
constexpr void WriteNlaWord(BYTE* bytes, std::size_t offset, DWORD value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

struct WSAQUERYSETW {
  DWORD dwSize;
  LPWSTR lpszServiceInstanceName;
  LPGUID lpServiceClassId;
  LPWSAVERSION lpVersion;
  LPWSTR lpszComment;
  DWORD dwNameSpace;
  LPGUID lpNSProviderId;
  LPWSTR lpszContext;
  DWORD dwNumberOfProtocols;
  LPAFPROTOCOLS lpafpProtocols;
  LPWSTR lpszQueryString;
  DWORD dwNumberOfCsAddrs;
  LPCSADDR_INFO lpcsaBuffer;
  DWORD dwOutputFlags;
  LPBLOB lpBlob;
};
using LPWSAQUERYSETW = WSAQUERYSETW*;

struct WSAOVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  WSAEVENT hEvent;
};
using LPWSAOVERLAPPED = WSAOVERLAPPED*;

using LPWSAOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD dwError, DWORD cbTransferred,
                                                    LPWSAOVERLAPPED lpOverlapped,
                                                    DWORD dwFlags);

enum WSACOMPLETIONTYPE {
  NSP_NOTIFY_IMMEDIATELY = 0,
  NSP_NOTIFY_HWND = 1,
  NSP_NOTIFY_EVENT = 2,
  NSP_NOTIFY_PORT = 3,
  NSP_NOTIFY_APC = 4,
};

struct WSACOMPLETION {
  WSACOMPLETIONTYPE Type;
  union {
    struct {
      HWND hWnd;
      UINT uMsg;
      WPARAM context;
    } WindowMessage;
    struct {
      LPWSAOVERLAPPED lpOverlapped;
    } Event;
    struct {
      LPWSAOVERLAPPED lpOverlapped;
      LPWSAOVERLAPPED_COMPLETION_ROUTINE lpfnCompletionProc;
    } Apc;
    struct {
      LPWSAOVERLAPPED lpOverlapped;
      HANDLE hPort;
      ULONG_PTR Key;
    } Port;
  } Parameters;
};
using LPWSACOMPLETION = WSACOMPLETION*;

int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

WSAEVENT WSACreateEvent();
BOOL WSASetEvent(WSAEVENT event);
BOOL WSAResetEvent(WSAEVENT event);
BOOL WSACloseEvent(WSAEVENT event);

INT WSALookupServiceBeginW(LPWSAQUERYSETW restrictions, DWORD controlFlags, LPHANDLE lookup);
INT WSALookupServiceNextW(HANDLE lookup, DWORD controlFlags, LPDWORD bufferLength,
                          LPWSAQUERYSETW results);
INT WSALookupServiceEnd(HANDLE lookup);
INT WSANSPIoctl(HANDLE lookup, DWORD controlCode, LPVOID inBuffer, DWORD inBufferSize,
                LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                LPWSACOMPLETION completion);
