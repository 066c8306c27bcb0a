; What the test's installers share: setrix.dll carried inside the installer, loaded from
; $PLUGINSDIR by its full path and held loaded from the first call to the last, as a host
; does; and the answers file. Every answer is written to it under a label (the export's name,
; a colon and the case) as one record: the label, byte 31, the answer's bytes, byte 30. An
; export that answers nothing gets an empty record, written once it has returned.
;
; The including script defines SETRIX_DLL (the library to carry) and ANSWERS (the answers
; file, a Windows path).

Unicode false
RequestExecutionLevel admin
ShowInstDetails nevershow

!include LogicLib.nsh

!define SETRIX "$PLUGINSDIR\setrix.dll"

Var Answers
Var Setrix

; One record of the answers file.
!macro Record LABEL VALUE
  FileWrite $Answers "${LABEL}"
  FileWriteByte $Answers 31
  FileWrite $Answers "${VALUE}"
  FileWriteByte $Answers 30
!macroend

; Calls an export (its name, arguments and result type in System's call text) and records
; its answer; the answer stays in $0. Before the call $0 holds a text no export answers, so
; a call System could not make shows as such.
!macro Ask LABEL CALL
  StrCpy $0 "<no call>"
  System::Call '${SETRIX}::${CALL} .r0'
  !insertmacro Record "${LABEL}" $0
!macroend

; Calls an export that answers nothing.
!macro Tell LABEL CALL
  System::Call '${SETRIX}::${CALL}'
  !insertmacro Record "${LABEL}" ""
!macroend

; Opens the answers file and loads the library (recorded as "Load"); an installer whose
; library does not load ends with exit code 3.
!macro LoadSetrix
  FileOpen $Answers "${ANSWERS}" w
  InitPluginsDir
  File /oname=$PLUGINSDIR\setrix.dll "${SETRIX_DLL}"
  System::Call 'kernel32::LoadLibraryA(t "${SETRIX}") p .r0'
  StrCpy $Setrix $0
  ${If} $Setrix == 0
    !insertmacro Record "Load" "failed"
    FileClose $Answers
    SetErrorLevel 3
    Quit
  ${EndIf}
  !insertmacro Record "Load" "loaded"
!macroend

; Unloads the library (FreeLibrary's answer recorded as "Unload") and closes the answers.
!macro UnloadSetrix
  System::Call 'kernel32::FreeLibrary(p $Setrix) i .r0'
  !insertmacro Record "Unload" $0
  FileClose $Answers
!macroend
