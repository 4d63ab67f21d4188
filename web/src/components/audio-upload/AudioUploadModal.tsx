/**
 * Uploading a recording as a new meeting. In the desktop shell the file comes from the native open
 * dialog and is read through the shell (only the picked path); in a browser from a drop zone or the
 * file chooser. The upload is one multipart form with the field "audio_file"; on success every meeting
 * list is refreshed and the other pages are told. Closing is ignored while the upload runs.
 */
import { useRef, useState, type DragEvent } from 'react';
import { isDesktopShell } from '../../bridge';
import { uploadAudioFile } from '../../lib/api';
import { openFileDialog, readFile } from '../../lib/native/files';
import { useTranslations } from '../../root/LocaleProvider';
import { announceMeetingsChanged } from '../../root/layout/meetingsChanged';
import { useToast } from '../../root/toasts';
import { Dialog } from '../dialog/Dialog';
import { CloudUpload, FileAudio, X } from '../icons';
import { refreshMeetingLists } from '../meetings-list/meetingsListModel';
import { AUDIO_EXTENSIONS, AUDIO_FILTER_NAME, audioTypeOf, fileNameOf, formatFileSize, isAcceptedAudio } from './audioFiles';
import './audio-upload.css';

const errorText = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : '');

export function AudioUploadModal({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useTranslations('meeting');
  const tc = useTranslations('common');
  const toast = useToast();
  const desktop = isDesktopShell();
  const [file, setFile] = useState<File | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [progress, setProgress] = useState(0);
  const [dragOver, setDragOver] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);

  const reset = () => {
    setFile(null);
    setProblem(null);
    setProgress(0);
    setDragOver(false);
  };

  const close = () => {
    if (uploading) return;
    reset();
    onOpenChange(false);
  };

  const take = (candidate: File | null | undefined) => {
    if (!candidate) return;
    if (!isAcceptedAudio(candidate)) {
      setProblem(t('upload.invalid_audio_file'));
      return;
    }
    setProblem(null);
    setFile(candidate);
  };

  const pickNative = async () => {
    let path: string | null = null;
    try {
      const picked = await openFileDialog({ title: t('upload.title'), multiple: false, filters: [{ name: AUDIO_FILTER_NAME, extensions: AUDIO_EXTENSIONS }] });
      path = picked?.[0] ?? null;
    } catch (error) {
      console.error('Failed to open the file picker:', errorText(error));
      setProblem(t('upload.failed_open_picker'));
      return;
    }
    if (!path) return;
    try {
      const bytes = await readFile(path);
      const name = fileNameOf(path);
      take(new File([bytes], name, { type: audioTypeOf(name) }));
    } catch (error) {
      console.error('Failed to read the picked file:', errorText(error));
      setProblem(t('upload.failed_read_file', { error: errorText(error) || String(error) }));
    }
  };

  const drop = (event: DragEvent) => {
    event.preventDefault();
    setDragOver(false);
    if (uploading) return;
    const files = [...event.dataTransfer.files];
    const first = files.find((f) => isAcceptedAudio(f));
    if (first) take(first);
    else if (files.length > 0) setProblem(t('upload.invalid_audio_file'));
  };

  const upload = async () => {
    if (!file || uploading) return;
    setUploading(true);
    setProblem(null);
    setProgress(0);
    try {
      await uploadAudioFile(file, { fileName: file.name, onProgress: setProgress });
      setProgress(100);
      toast.showSuccess(t('upload.upload_success_message'));
      void refreshMeetingLists();
      announceMeetingsChanged();
      setUploading(false);
      reset();
      onOpenChange(false);
    } catch (error) {
      const message = errorText(error) || t('upload.upload_failed_default');
      console.error('Uploading the audio file failed:', message);
      setProblem(message);
      toast.showError(t('upload.upload_failed_title'), message);
      setUploading(false);
      setProgress(0);
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => (next ? onOpenChange(true) : close())}
      title={t('upload.title')}
      description={t('upload.description')}
      data-audio-upload=""
      actions={
        <>
          <button type="button" className="btn btn-ghost" onClick={close} disabled={uploading}>
            {tc('cancel')}
          </button>
          <button type="button" className="btn btn-primary" onClick={() => void upload()} disabled={!file || uploading} data-upload-submit="">
            {uploading ? t('upload.uploading') : t('upload.upload')}
          </button>
        </>
      }
    >
      <div className="audio-upload-body">
        {file ? (
          <div className="audio-upload-file" data-upload-file="">
            <FileAudio size={20} aria-hidden="true" className="audio-upload-file-icon" />
            <div className="audio-upload-file-text">
              <span className="audio-upload-file-name">{file.name}</span>
              <span className="audio-upload-file-size">{formatFileSize(file.size)}</span>
            </div>
            <button
              type="button"
              className="icon-btn"
              aria-label={t('upload.remove_file')}
              onClick={() => {
                setFile(null);
                setProblem(null);
              }}
              disabled={uploading}
            >
              <X size={16} />
            </button>
          </div>
        ) : desktop ? (
          <button type="button" className="audio-upload-zone" onClick={() => void pickNative()} data-upload-pick="">
            <CloudUpload size={28} aria-hidden="true" />
            <span className="audio-upload-zone-title">{t('upload.choose_file')}</span>
            <span className="audio-upload-zone-hint">{t('upload.supported_formats')}</span>
          </button>
        ) : (
          <div
            className={`audio-upload-zone${dragOver ? ' is-over' : ''}`}
            role="button"
            tabIndex={0}
            onClick={() => chooser.current?.click()}
            onKeyDown={(event) => {
              if (event.key === 'Enter' || event.key === ' ') {
                event.preventDefault();
                chooser.current?.click();
              }
            }}
            onDragOver={(event) => {
              event.preventDefault();
              setDragOver(true);
            }}
            onDragLeave={() => setDragOver(false)}
            onDrop={drop}
            data-upload-drop=""
          >
            <CloudUpload size={28} aria-hidden="true" />
            <span className="audio-upload-zone-title">{t('upload.drop_or_choose')}</span>
            <span className="audio-upload-zone-hint">{t('upload.supported_formats')}</span>
            <input
              ref={chooser}
              type="file"
              hidden
              accept={['audio/*', ...AUDIO_EXTENSIONS.map((e) => `.${e}`)].join(',')}
              onChange={(event) => {
                take(event.target.files?.[0]);
                event.target.value = '';
              }}
              data-upload-input=""
            />
          </div>
        )}
        {uploading && (
          <div className="audio-upload-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress}>
            <span className="audio-upload-progress-bar" style={{ width: `${progress}%` }} />
            <span className="audio-upload-progress-text">{progress}%</span>
          </div>
        )}
        {problem && (
          <p className="audio-upload-problem" role="alert">
            {problem}
          </p>
        )}
      </div>
    </Dialog>
  );
}
