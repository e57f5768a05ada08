REM Workbook jobs timed inside one running LibreOffice, so that its start-up stays out of the
REM figures. bench/sheet_aims.py installs this module as Standard.Module1 of a private profile
REM and starts soffice on it with OSTX_LO_JOBS naming a job file and OSTX_LO_TIMES the file the
REM times go to. A job line: WHAT, a tab, the input path, a tab, the output path. WHAT is
REM   cells  load, recalculate every formula (calculateAll) and write every cell to CSV in full
REM          precision (the listing);
REM   save   load, type 1 into B2 and store in the format the output path's extension names.
REM Each job writes one line: WHAT, input, load ms, middle step ms (recalculation, or the typed
REM cell), store ms, or WHAT, input and "error" with the error's text.

Function StoreFilter(path As String) As String
    If LCase(Right(path, 5)) = ".xlsx" Then
        StoreFilter = "Calc MS Excel 2007 XML"
    ElseIf LCase(Right(path, 4)) = ".xls" Then
        StoreFilter = "MS Excel 97"
    Else
        StoreFilter = "Text - txt - csv (StarCalc)"
    End If
End Function

Sub RunJob(what As String, inPath As String, outPath As String, times As Integer)
    Dim doc As Object
    Dim t0 As Long, t1 As Long, t2 As Long, t3 As Long
    On Error GoTo Failed
    Dim loadArgs(0) As New com.sun.star.beans.PropertyValue
    loadArgs(0).Name = "Hidden"
    loadArgs(0).Value = True
    t0 = GetSystemTicks()
    doc = StarDesktop.loadComponentFromURL(ConvertToURL(inPath), "_blank", 0, loadArgs())
    t1 = GetSystemTicks()
    If what = "cells" Then
        doc.calculateAll()
    Else
        doc.Sheets.getByIndex(0).getCellByPosition(1, 1).setValue(1)
    End If
    t2 = GetSystemTicks()
    Dim storeArgs(1) As New com.sun.star.beans.PropertyValue
    storeArgs(0).Name = "FilterName"
    storeArgs(0).Value = StoreFilter(outPath)
    storeArgs(1).Name = "FilterOptions"
    storeArgs(1).Value = ""
    If what = "cells" Then
        REM Comma, double quote, UTF-8, first line 1, no column formats, language 0, quoted
        REM texts, numbers detected, values in full rather than as shown.
        storeArgs(1).Value = "44,34,76,1,,0,true,true,false,false"
    End If
    doc.storeToURL(ConvertToURL(outPath), storeArgs())
    t3 = GetSystemTicks()
    doc.close(True)
    Dim tab As String
    tab = Chr(9)
    Print #times, what & tab & inPath & tab & (t1 - t0) & tab & (t2 - t1) & tab & (t3 - t2)
    Exit Sub
Failed:
    Print #times, what & Chr(9) & inPath & Chr(9) & "error" & Chr(9) _
        & Replace(Error$, Chr(10), " ") & " (line " & Erl & ")"
    On Error Resume Next
    If Not IsNull(doc) Then doc.close(True)
End Sub

Sub Main
    Dim jobs As Integer, times As Integer
    Dim jobLine As String
    Dim fields
    REM Any error ends the run with its text in the times file: a message box would wait for
    REM an answer no one gives.
    On Error GoTo Failed
    times = FreeFile()
    Open Environ("OSTX_LO_TIMES") For Output As #times
    jobs = FreeFile()
    Open Environ("OSTX_LO_JOBS") For Input As #jobs
    Do While Not EOF(jobs)
        Line Input #jobs, jobLine
        If Len(jobLine) > 0 Then
            fields = Split(jobLine, Chr(9))
            RunJob(fields(0), fields(1), fields(2), times)
        End If
    Loop
    Close #jobs
    Print #times, "end"
    Close #times
    StarDesktop.terminate()
    Exit Sub
Failed:
    Print #times, "failed" & Chr(9) & Error$ & " (line " & Erl & ")"
    Close #times
    StarDesktop.terminate()
End Sub
