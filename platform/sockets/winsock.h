// SPDX-License-Identifier: MIT
// The socket library's start-up, event and name-service functions.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/kernel/types.h"

constexpr int SOCKET_ERROR = -1;

constexpr int WSA_IO_PENDING = 997;
constexpr int WSA_INVALID_HANDLE = 6;
constexpr int WSA_NOT_ENOUGH_MEMORY = 8;
constexpr int WSA_INVALID_PARAMETER = 87;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSA_E_NO_MORE = 10110;
constexpr int WSA_E_CANCELLED = 10111;
constexpr int WSANO_RECOVERY = 11003;

using WSAEVENT = HANDLE;
using LPWSAEVENT = WSAEVENT*;
inline const WSAEVENT WSA_INVALID_EVENT = nullptr;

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

struct CSADDR_INFO;
using LPCSADDR_INFO = CSADDR_INFO*;

struct BLOB {
  ULONG cbSize;
  BYTE* pBlobData;
};
using LPBLOB = BLOB*;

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
