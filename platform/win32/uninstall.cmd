@echo off
rem Removes the Vexa AVI Codec that install.cmd installed: the registrations
rem for 32-bit and 64-bit programs and the DLLs in the system folders. The
rem settings under HKEY_CURRENT_USER\Software\Vexa Technology stay.
setlocal
set "key=HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32"
rem A 32-bit command prompt on 64-bit Windows sees SysWOW64 as System32:
rem start over in the 64-bit one.
if defined PROCESSOR_ARCHITEW6432 (
    "%SystemRoot%\Sysnative\cmd.exe" /c "%~f0" %*
    exit /b
)
set "native=%SystemRoot%\System32"

if exist "%SystemRoot%\SysWOW64\" goto wow64
reg delete "%key%" /v vidc.TQXn /f >nul 2>&1
del /f "%native%\vexacodec.dll" >nul 2>&1
goto done

:wow64
reg delete "%key%" /v vidc.TQXn /f /reg:64 >nul 2>&1
reg delete "%key%" /v vidc.TQXn /f /reg:32 >nul 2>&1
del /f "%native%\vexacodec.dll" >nul 2>&1
del /f "%SystemRoot%\SysWOW64\vexacodec.dll" >nul 2>&1

:done
echo Vexa AVI Codec removed.
exit /b 0
