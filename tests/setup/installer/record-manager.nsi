; A small installer that reads the product's Btrieve files while the record manager lies
; outside the system folder (in C:\Btrieve, on PATH): first as found by the process's DLL
; search, then as named by the Btrieve configuration's DLLName. NSIS limits the DLL search
; of its process to the system folder, so only the second finds it.
;
; makensis -DSETRIX_DLL=<setrix.dll> -DANSWERS=<answers file, Windows path>
;          -DOUTFILE=<installer> record-manager.nsi

!include setrix-calls.nsh
Name "Orvel record manager check"
OutFile "${OUTFILE}"

!define DATA "C:\Orvel\Data\"
!define CLIENT_KEY "SOFTWARE\Quillon\Btrieve\Configuration\Btrieve Client"

Section "Record manager"
  !insertmacro LoadSetrix
  !insertmacro Ask "ReadBTI:by the search" `ReadBTI(t "${DATA}TRFIL008.DAT", i 0) t`
  !insertmacro Ask "RegCreateHKLMValue:DLLName" `RegCreateHKLMValue(t "${CLIENT_KEY}", t "DLLName", t "C:\Btrieve\WBTRV32.DLL") i`
  !insertmacro Ask "ReadBTI:by DLLName" `ReadBTI(t "${DATA}TRFIL008.DAT", i 0) t`
  !insertmacro Ask "RegDeleteHKLMValue:DLLName" `RegDeleteHKLMValue(t "${CLIENT_KEY}", t "DLLName") i`
  !insertmacro UnloadSetrix
SectionEnd
